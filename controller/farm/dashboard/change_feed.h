// ChangeFeed: the dashboard's one listening connection. A thread LISTENs to
// the farm's change announcements (and new jobs) and counts them; the
// event streams of every open browser wait on that count, so that however
// many browsers are open the database sees one listener.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace controller::farm {

class ChangeFeed {
 public:
  explicit ChangeFeed(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  ~ChangeFeed();
  ChangeFeed(const ChangeFeed&) = delete;
  ChangeFeed& operator=(const ChangeFeed&) = delete;

  // Starts the listening thread; it connects again after a lost connection.
  void start();
  // Wakes every waiter for good: waitForChange returns at once from now on.
  void stop();
  bool stopped() const { return stopping_; }
  // The count of changes seen so far.
  unsigned long long version() const;
  // Waits until the count differs from `seen` or `timeout` passed; returns
  // the count then.
  unsigned long long waitForChange(unsigned long long seen, std::chrono::milliseconds timeout);

 private:
  void run();
  void announce();

  std::string conninfo_;
  std::atomic<bool> stopping_{false};
  int wake_[2] = {-1, -1};  // written to stop the thread
  mutable std::mutex mutex_;  // guards version_
  std::condition_variable changed_;
  unsigned long long version_ = 0;
  std::thread thread_;
};

}  // namespace controller::farm
