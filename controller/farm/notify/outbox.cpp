#include "controller/farm/notify/outbox.h"

#include <ostream>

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

bool failedWith(const PgResult& result, std::string* error) {
  if (error) *error = result.error();
  return false;
}

// Leases the oldest due notification; `found` false when none is due.
bool take(PgConnection& db, const OutboxSettings& settings, Taken& taken, bool* found, std::string* error) {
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
  if (!result.ok()) return failedWith(result, error);
  *found = result.rows() > 0;
  if (!*found) return true;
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
  return true;
}

// The fence of a sender's writes: its lease on the notification and try.
const char* const kFence = " WHERE id = $1 AND lease_owner = $2 AND attempts = $3 AND state = 'pending' ";

bool markSent(PgConnection& db, const OutboxSettings& settings, const Taken& taken, std::string* error) {
  PgResult result = db.exec(std::string("UPDATE farm.notifications SET state = 'sent', sent_at = now(), "
                                        "lease_owner = NULL, lease_until = NULL, last_error = NULL") +
                                kFence,
                            {taken.id, settings.owner, taken.attempts});
  return result.ok() || failedWith(result, error);
}

bool markFailed(PgConnection& db, const OutboxSettings& settings, const Taken& taken, const std::string& why,
                bool* dead, std::string* error) {
  PgResult result = db.exec(
      std::string("UPDATE farm.notifications SET last_error = $4, lease_owner = NULL, lease_until = NULL,"
                  "  state = CASE WHEN attempts >= $5 THEN 'dead' ELSE 'pending' END,"
                  "  not_before = now() + least($7::bigint, $6::bigint * power(2, attempts - 1)) * "
                  "    interval '1 millisecond'") +
          kFence + "RETURNING state",
      {taken.id, settings.owner, taken.attempts, why, settings.maxAttempts,
       static_cast<long long>(settings.retryDelay.count()), static_cast<long long>(settings.maxRetryDelay.count())});
  if (!result.ok()) return failedWith(result, error);
  *dead = result.rows() == 1 && result.text(0, 0) == "dead";
  return true;
}

}  // namespace

std::string idempotencyKey(long long notification, long long job) {
  return "farm-run-" + std::to_string(job) + "-notification-" + std::to_string(notification);
}

StatusOr<int> sendDueNotifications(PgConnection& db, const OutboxSettings& settings, int limit) {
  int sent = 0;
  std::string error;
  for (int tried = 0; tried < limit; ++tried) {
    Taken taken;
    bool found = false;
    if (!take(db, settings, taken, &found, &error)) return Status::database(error);
    if (!found) return sent;
    Digest digest;
    if (!readDigest(db, taken.job, digest, &error)) return Status::database(error);
    const std::string key = idempotencyKey(taken.id, taken.job);
    const StatusOr<std::string> secret = readChannelSecret(taken.channel);
    std::string why = secret.status().message();
    const bool delivered =
        secret.ok() && deliverDigest(taken.channel, *secret, digest, key, settings.sendTimeout, &why);
    if (delivered) {
      if (!markSent(db, settings, taken, &error)) return Status::database(error);
      ++sent;
      if (settings.log) {
        *settings.log << "notification " << taken.id << " (run " << taken.job << ") sent to " << taken.channel.name
                      << "\n"
                      << std::flush;
      }
      continue;
    }
    bool dead = false;
    if (!markFailed(db, settings, taken, why, &dead, &error)) return Status::database(error);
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
