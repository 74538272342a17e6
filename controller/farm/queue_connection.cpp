#include "controller/farm/queue_connection.h"

#include <algorithm>

#include "controller/farm/farm_schema.h"
#include "controller/farm/job_queue.h"
#include "controller/farm/notify/outbox.h"

namespace controller::farm {
namespace {

constexpr std::chrono::milliseconds kFirstPause{500};
constexpr std::chrono::milliseconds kLongestPause{10'000};

}  // namespace

Status QueueConnection::listen() {
  // New jobs, and new notifications for the watches' outbox.
  for (const char* channel : {kJobsChannel, kOutboxChannel, kSolvedChannel}) {
    PgResult result = db_.exec(std::string("LISTEN ") + channel);
    if (!result.ok()) return result.status();
  }
  return {};
}

Status QueueConnection::open() {
  if (Status opened = db_.open(conninfo_); !opened.ok()) return opened;
  if (Status checked = checkSchema(db_); !checked.ok()) return checked;
  return listen();
}

Status QueueConnection::reconnect() {
  if (db_.usable()) return {};
  const Clock::time_point now = Clock::now();
  if (now < nextAttempt_) return Status::database("");
  pause_ = pause_.count() == 0 ? kFirstPause : std::min(pause_ * 2, kLongestPause);
  Status status = db_.open(conninfo_);
  if (status.ok()) status = listen();
  if (status.ok()) {
    pause_ = std::chrono::milliseconds(0);
    return {};
  }
  db_.close();
  nextAttempt_ = Clock::now() + pause_;
  return status;
}

void QueueConnection::lost() {
  db_.close();
  // A first break makes an attempt due at once, while a pause already running is left to finish.
  if (pause_.count() == 0) nextAttempt_ = Clock::now();
}

bool QueueConnection::takeAnnouncements() {
  const std::vector<std::string> channels = db_.takeNotifications();
  for (const std::string& channel : channels)
    if (channel == kSolvedChannel) solved_ = true;
  bool announced = !channels.empty();
  if (!db_.usable()) lost();
  return announced;
}

}  // namespace controller::farm
