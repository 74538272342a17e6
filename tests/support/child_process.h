// ChildProcess: a program started for a test, with its output captured.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// Starts the program in a process group of its own, with an empty signal
// mask; stdout and stderr are collected by a thread each. The destructor
// kills the group if the program still runs, and whatever it left behind in
// the group. Timeouts are generous by default: the machine is shared.
class ChildProcess {
 public:
  static constexpr int kDefaultTimeoutMs = 10000;

  struct Options {
    std::vector<std::string> arguments;                  // after the program name
    std::vector<std::pair<std::string, std::string>> set;  // environment to set
    std::vector<std::string> unset;                      // environment to remove
  };

  ChildProcess(const std::string& program, const Options& options);
  // With the arguments alone, in the test's environment.
  ChildProcess(const std::string& program, std::vector<std::string> arguments)
      : ChildProcess(program, Options{std::move(arguments), {}, {}}) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The exit code once the program exited within `timeoutMs`, or -N when
  // signal N ended it; nothing while it still runs. Once it has exited, what
  // it wrote before is in output() and errors() (the readers are given up to
  // a second to reach the end of the pipes, which a process left behind may
  // still hold open).
  std::optional<int> wait(int timeoutMs = kDefaultTimeoutMs);
  void signal(int number);
  std::string output() const;  // stdout so far
  std::string errors() const;  // stderr so far

  // Waits until stdout (or stderr) holds `text`; false after the timeout or
  // once the program exited without writing it.
  bool waitForOutput(const std::string& text, int timeoutMs = kDefaultTimeoutMs);
  bool waitForErrors(const std::string& text, int timeoutMs = kDefaultTimeoutMs);
  // The first line of stdout, without its end; what there is of it when no
  // line end came within the timeout.
  std::string firstLine(int timeoutMs = kDefaultTimeoutMs);

 private:
  void collect(int fd, std::string& into);
  bool waitForText(bool onErrors, const std::string& text, int timeoutMs);

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  mutable std::mutex mutex_;
  std::condition_variable readerDone_;
  int openPipes_ = 0;
  std::string output_, errors_;
  std::thread outReader_, errReader_;
};

// The living child process of `parent` whose command name is `name` (the
// "chromium" an agent started, say); -1 when there is none.
pid_t childProcessNamed(pid_t parent, std::string_view name);

}  // namespace test_support
