#include "controller/farm/dashboard/change_feed.h"

#include <poll.h>
#include <unistd.h>

#include "controller/farm/job_queue.h"
#include "controller/farm/pg_connection.h"

namespace controller::farm {
namespace {

// The schema's triggers announce on this channel; new jobs on kJobsChannel.
constexpr const char* kChangesChannel = "farm_changes";
// Announcements closer together than this become one change: a busy farm
// stores many pages a second, and a browser needs one refresh for them.
constexpr std::chrono::milliseconds kCoalesce{200};

}  // namespace

ChangeFeed::~ChangeFeed() {
  stop();
  if (thread_.joinable()) thread_.join();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void ChangeFeed::start() {
  if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

void ChangeFeed::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  changed_.notify_all();
}

unsigned long long ChangeFeed::version() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_;
}

unsigned long long ChangeFeed::waitForChange(unsigned long long seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return version_ != seen || stopping_; });
  return version_;
}

void ChangeFeed::announce() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++version_;
  }
  changed_.notify_all();
}

void ChangeFeed::run() {
  PgConnection db;
  std::chrono::milliseconds pause{500};
  while (!stopping_) {
    if (!db.usable()) {
      if (!db.open(conninfo_).ok() || !db.exec(std::string("LISTEN ") + kChangesChannel).ok() ||
          !db.exec(std::string("LISTEN ") + kJobsChannel).ok()) {
        db.close();
        pollfd wait{wake_[0], POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(pause.count()));
        pause = std::min(pause * 2, std::chrono::milliseconds(10000));
        continue;
      }
      pause = std::chrono::milliseconds(500);
      announce();  // what changed while no one listened
    }
    pollfd fds[2] = {{db.socket(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, 30000) <= 0) continue;
    if (fds[1].revents) break;
    if (db.takeNotifications().empty()) continue;
    // Gather what follows closely, then tell the streams once.
    pollfd more{db.socket(), POLLIN, 0};
    ::poll(&more, 1, static_cast<int>(kCoalesce.count()));
    if (db.usable()) db.takeNotifications();
    announce();
  }
  changed_.notify_all();
}

}  // namespace controller::farm
