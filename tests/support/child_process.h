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
// ends the program if it still runs (see stop() and kill()) and whatever it
// left behind in its group. Timeouts are generous by default: the machine is
// shared.
//
// The program's process id stays reserved until the object ends: its exit is
// seen without reaping it, so that no signal meant for it or its group can
// reach a process that has taken the number since (ids come round within
// minutes on a busy machine).
class ChildProcess {
 public:
  static constexpr int kDefaultTimeoutMs = 10000;
  // How long the output readers and the processes the program started in
  // groups of their own get to end after the program did; a healthy run
  // needs a fraction of it.
  static constexpr int kLeftoverTimeoutMs = 15000;

  struct Options {
    std::vector<std::string> arguments;                  // after the program name
    std::vector<std::pair<std::string, std::string>> set;  // environment to set
    std::vector<std::string> unset;                      // environment to remove
    // When the object ends while the program runs: 0 kills it at once; more
    // stops it gracefully first (SIGTERM, then this long to end by itself),
    // as a program that cleans up on its way out needs.
    int stopGraceMs = 0;
    // Standard input a pipe the test writes with writeInput() and ends with
    // closeInput() (else the test's own).
    bool pipeInput = false;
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
  // signal N ended it; nothing while it still runs. Once it has exited, all
  // it wrote is in output() and errors(): the readers reach the end of the
  // pipes, however busy the machine, unless a process left behind holds them
  // open past kLeftoverTimeoutMs.
  std::optional<int> wait(int timeoutMs = kDefaultTimeoutMs);
  // Sends the signal to the program while it runs.
  void signal(int number);
  // Kills the program and its group now, then waits until the processes it
  // started in groups of their own (a browser) are gone too: they get
  // kLeftoverTimeoutMs to end by themselves, as a browser does once its
  // parent's pipe closes, before they are killed.
  void kill();
  // SIGTERM, and up to `graceMs` for the program to end by itself; then
  // kill(), which also waits for what it started.
  void stop(int graceMs);
  // With Options::pipeInput: writes `text` to the program's standard input
  // (false when it cannot), and ends that input.
  bool writeInput(std::string_view text);
  void closeInput();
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
  // True once the program has exited; it is not reaped yet.
  bool exited();
  void waitForReaders(int timeoutMs);

  pid_t pid_ = -1;
  int stopGraceMs_ = 0;
  std::optional<int> exitCode_;
  bool reaped_ = false;
  bool drained_ = false;
  mutable std::mutex mutex_;  // guards: openPipes_, output_, errors_
  std::condition_variable readerDone_;
  int openPipes_ = 0;
  std::string output_, errors_;
  int giveUp_[2] = {-1, -1};  // a pipe whose write tells the readers to stop
  int input_ = -1;            // the write end of the program's standard input (Options::pipeInput)
  std::thread outReader_, errReader_;
};

// The living child process of `parent` whose command name is `name` (the
// "chromium" an agent started, say); -1 when there is none.
pid_t childProcessNamed(pid_t parent, std::string_view name);

}  // namespace test_support
