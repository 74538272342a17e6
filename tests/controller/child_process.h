// ChildProcess: a program started for a test, with its standard output and
// error on pipes; killed and reaped on destruction if still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace companion::testing {

class ChildProcess {
 public:
  // args[0] is the program's path.
  explicit ChildProcess(std::vector<std::string> args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The first line of standard output, read within `timeout`.
  std::string firstLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads standard error until it holds `text`; false after `timeout`.
  bool waitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void signal(int number);
  // Waits for the exit, reading both outputs meanwhile. The exit code, or -1
  // after `timeout` or when a signal ended it.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void drain(int timeoutMs);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_;
  std::string err_;
};

}  // namespace companion::testing
