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

bool QueueConnection::listen(std::string* error) {
  // New jobs, and new notifications for the watches' outbox.
  for (const char* channel : {kJobsChannel, kOutboxChannel, kSolvedChannel}) {
    PgResult result = db_.exec(std::string("LISTEN ") + channel);
    if (!result.ok()) {
      if (error) *error = result.error();
      return false;
    }
  }
  return true;
}

bool QueueConnection::open(std::string* error) {
  return db_.open(conninfo_, error) && checkSchema(db_, error) && listen(error);
}

bool QueueConnection::reconnect(std::string* error) {
  if (db_.usable()) return true;
  const Clock::time_point now = Clock::now();
  if (now < nextAttempt_) return false;
  pause_ = pause_.count() == 0 ? kFirstPause : std::min(pause_ * 2, kLongestPause);
  if (db_.open(conninfo_, error) && listen(error)) {
    pause_ = std::chrono::milliseconds(0);
    return true;
  }
  db_.close();
  nextAttempt_ = Clock::now() + pause_;
  return false;
}

void QueueConnection::lost() {
  db_.close();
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
