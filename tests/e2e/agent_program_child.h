// ChildProcess: a program started for a test, with its output captured.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

// Starts the program in a process group of its own; stdout and stderr are
// collected by a thread. The destructor kills the group if it still runs.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;                  // after the program name
    std::vector<std::pair<std::string, std::string>> set;  // environment to set
    std::vector<std::string> unset;                      // environment to remove
  };

  ChildProcess(const std::string& program, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The exit code once it exited within `timeoutMs` (128 + n for signal n);
  // nothing while it still runs.
  std::optional<int> wait(int timeoutMs);
  void signal(int number);
  std::string output() const;  // stdout so far
  std::string errors() const;  // stderr so far

 private:
  void collect(int fd, std::string& into);

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  mutable std::mutex mutex_;
  std::string output_, errors_;
  std::thread outReader_, errReader_;
};

}  // namespace e2e
