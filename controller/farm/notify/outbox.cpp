#include "controller/farm/notify/outbox.h"

#include <optional>
#include <ostream>
#include <utility>

#include "controller/farm/notify/channel.h"
#include "controller/farm/notify/delivery.h"
#include "controller/farm/notify/digest.h"

namespace controller::farm {
namespace {

struct Taken {
  long long id = 0;
  long long job = 0;
  int attempts = 0;
  Channel channel;
};

// Leases the oldest due notification; nullopt when none is due.
StatusOr<std::optional<Taken>> take(PgConnection& db, const OutboxSettings& settings) {
  PgResult result = db.exec(
      "WITH due AS ("
      "  SELECT id FROM farm.notifications"
      "  WHERE state = 'pending' AND not_before <= now() AND (lease_until IS NULL OR lease_until < now())"
      "  ORDER BY not_before, id LIMIT 1 FOR UPDATE SKIP LOCKED"
      "), taken AS ("
      "  UPDATE farm.notifications n SET lease_owner = $1, attempts = n.attempts + 1,"
      "    lease_until = now() + $2::bigint * interval '1 millisecond'"
      "  FROM due WHERE n.id = due.id RETURNING n.id, n.job_id, n.attempts, n.channel"
      ") "
      "SELECT t.id, t.job_id, t.attempts, c.name, c.kind, c.target, coalesce(c.secret_file, ''), "
      "  coalesce(c.secret_env, ''), coalesce(c.mail_from, ''), coalesce(c.mail_to, ''), c.max_items "
      "FROM taken t JOIN farm.channels c ON c.name = t.channel",
      {settings.owner, static_cast<long long>(settings.lease.count())});
  if (!result.ok()) return result.status();
  if (result.rows() == 0) return std::optional<Taken>();
  Taken taken;
  taken.id = result.number(0, 0);
  taken.job = result.number(0, 1);
  taken.attempts = static_cast<int>(result.number(0, 2));
  taken.channel.name = result.text(0, 3);
  taken.channel.kind = channelKindNamed(result.text(0, 4)).value_or(ChannelKind::kWebhook);
  taken.channel.target = result.text(0, 5);
  taken.channel.secretFile = result.text(0, 6);
  taken.channel.secretEnv = result.text(0, 7);
  taken.channel.mailFrom = result.text(0, 8);
  taken.channel.mailTo = result.text(0, 9);
  taken.channel.maxItems = static_cast<int>(result.number(0, 10));
  return std::optional<Taken>(std::move(taken));
}

// The fence of a sender's writes: its lease on the notification and try.
const char* const kFence = " WHERE id = $1 AND lease_owner = $2 AND attempts = $3 AND state = 'pending' ";

Status markSent(PgConnection& db, const OutboxSettings& settings, const Taken& taken) {
  PgResult result = db.exec(std::string("UPDATE farm.notifications SET state = 'sent', sent_at = now(), "
                                        "lease_owner = NULL, lease_until = NULL, last_error = NULL") +
                                kFence,
                            {taken.id, settings.owner, taken.attempts});
  return result.status();
}

// Gives whether the notification is dead after this try.
StatusOr<bool> markFailed(PgConnection& db, const OutboxSettings& settings, const Taken& taken,
                          const std::string& why) {
  PgResult result = db.exec(
      std::string("UPDATE farm.notifications SET last_error = $4, lease_owner = NULL, lease_until = NULL,"
                  "  state = CASE WHEN attempts >= $5 THEN 'dead' ELSE 'pending' END,"
                  "  not_before = now() + least($7::bigint, $6::bigint * power(2, attempts - 1)) * "
                  "    interval '1 millisecond'") +
          kFence + "RETURNING state",
      {taken.id, settings.owner, taken.attempts, why, settings.maxAttempts,
       static_cast<long long>(settings.retryDelay.count()), static_cast<long long>(settings.maxRetryDelay.count())});
  if (!result.ok()) return result.status();
  return result.rows() == 1 && result.text(0, 0) == "dead";
}

}  // namespace

std::string idempotencyKey(long long notification, long long job) {
  return "farm-run-" + std::to_string(job) + "-notification-" + std::to_string(notification);
}

StatusOr<int> sendDueNotifications(PgConnection& db, const OutboxSettings& settings, int limit) {
  int sent = 0;
  for (int tried = 0; tried < limit; ++tried) {
    StatusOr<std::optional<Taken>> due = take(db, settings);
    if (!due.ok()) return due.status();
    if (!*due) return sent;
    const Taken& taken = **due;
    const StatusOr<Digest> digest = readDigest(db, taken.job);
    if (!digest.ok()) return digest.status();
    const std::string key = idempotencyKey(taken.id, taken.job);
    const StatusOr<std::string> secret = readChannelSecret(taken.channel);
    const Status delivered = secret.ok()
                                 ? deliverDigest(taken.channel, *secret, *digest, key, settings.sendTimeout)
                                 : secret.status();
    if (delivered.ok()) {
      if (Status marked = markSent(db, settings, taken); !marked.ok()) return marked;
      ++sent;
      if (settings.log) {
        *settings.log << "notification " << taken.id << " (run " << taken.job << ") sent to " << taken.channel.name
                      << "\n"
                      << std::flush;
      }
      continue;
    }
    const std::string& why = delivered.message();
    const StatusOr<bool> failed = markFailed(db, settings, taken, why);
    if (!failed.ok()) return failed.status();
    const bool dead = *failed;
    if (settings.log) {
      *settings.log << (dead ? "error: " : "warning: ") << "notification " << taken.id << " (run " << taken.job
                    << ") to " << taken.channel.name << " failed, try " << taken.attempts << ": " << why
                    << (dead ? "; dead after its last try" : "; tried again later") << "\n"
                    << std::flush;
    }
  }
  return sent;
}

}  // namespace controller::farm
