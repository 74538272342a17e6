// The outbox: notifications written with the changes they tell of (in the
// transaction that judged the run), sent by whichever process looks first.
// A sender takes a notification with a lease (on the server's clock), sends
// it with the notification's idempotency key, and marks it sent, fenced on
// its lease; a failure is tried again after a back-off (30 s doubling, at
// most 30 minutes), and after the last try the notification is dead. A
// sender that dies between sending and marking leaves a lease that lapses:
// the message goes once more, with the same key.
#pragma once

#include <chrono>
#include <string>

#include "controller/farm/pg_connection.h"

#include "controller/status/status.h"

namespace controller::farm {

inline constexpr const char* kOutboxChannel = "farm_outbox";

struct OutboxSettings {
  std::string owner;  // the sender's name, for its leases
  std::chrono::milliseconds lease{120'000};
  std::chrono::milliseconds sendTimeout{20'000};  // one message's transfer
  int maxAttempts = 5;
  std::chrono::milliseconds retryDelay{30'000};  // after the first failure; doubles after each
  std::chrono::milliseconds maxRetryDelay{1'800'000};
  std::ostream* log = nullptr;  // one line per message sent or failed; may be null
};

// The key a notification is sent with; the same on every try.
std::string idempotencyKey(long long notification, long long job);

// Sends due notifications, one after the other, until none is due or
// `limit` were tried; gives the number sent. Fails (kDatabase) when the
// database failed (a failed message is no failure here: it is recorded).
StatusOr<int> sendDueNotifications(PgConnection& db, const OutboxSettings& settings, int limit);

}  // namespace controller::farm
