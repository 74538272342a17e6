#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include "tests/support/process_table.h"

extern char** environ;

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `options` applied, as "NAME=value" texts.
std::vector<std::string> environmentFor(const ChildProcess::Options& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced =
        std::find(options.unset.begin(), options.unset.end(), name) != options.unset.end() ||
        std::any_of(options.set.begin(), options.set.end(), [&](const auto& pair) { return pair.first == name; });
    if (!replaced) environment.push_back(text);
  }
  for (const auto& [name, value] : options.set) environment.push_back(name + "=" + value);
  return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A process to see gone, held by a descriptor: unlike its number, which
// another process may take once it ended, the descriptor names it alone.
class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ProcessHandle& operator=(ProcessHandle&&) = delete;

  int fd() const { return fd_; }
  void kill() const {
    if (fd_ >= 0) ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
  }

 private:
  int fd_;
};

std::vector<ProcessHandle> handlesOf(const std::vector<pid_t>& pids) {
  std::vector<ProcessHandle> handles;
  for (pid_t pid : pids) {
    ProcessHandle handle(pid);
    if (handle.fd() >= 0) handles.push_back(std::move(handle));
  }
  return handles;
}

// Waits until every process of `handles` has ended; false after `timeoutMs`.
bool allEnded(const std::vector<ProcessHandle>& handles, int timeoutMs) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<pollfd> running;
  for (const ProcessHandle& handle : handles) running.push_back({handle.fd(), POLLIN, 0});
  while (!running.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (::poll(running.data(), running.size(), static_cast<int>(std::max<long long>(left, 0))) < 0 && errno != EINTR)
      return false;
    // An ended process stays readable: it leaves the set, or poll would
    // return at once for it until the others end.
    running.erase(std::remove_if(running.begin(), running.end(), [](const pollfd& entry) { return entry.revents != 0; }),
                  running.end());
    if (!running.empty() && Clock::now() >= end) return false;
  }
  return true;
}

// Gives the processes time to end by themselves, then kills those left.
void endAll(const std::vector<ProcessHandle>& handles) {
  if (allEnded(handles, ChildProcess::kLeftoverTimeoutMs)) return;
  for (const ProcessHandle& handle : handles) handle.kill();
  allEnded(handles, ChildProcess::kLeftoverTimeoutMs);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const Options& options) : stopGraceMs_(options.stopGraceMs) {
  // Everything the child needs is built before the fork: between fork and
  // exec a threaded test may only make async-signal-safe calls.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = environmentFor(options);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> environmentPointers = pointersTo(environment);
  sigset_t noSignals;
  sigemptyset(&noSignals);

  int out[2], err[2];
  int in[2] = {-1, -1};
  if (options.pipeInput && ::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(giveUp_, O_CLOEXEC) != 0) {
    giveUp_[0] = giveUp_[1] = -1;
    return;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // The test's own signal mask (a test may block SIGINT) must not leak.
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    if (in[0] >= 0) ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(program.c_str(), argvPointers.data(), environmentPointers.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (in[0] >= 0) ::close(in[0]);
  input_ = in[1];
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return;
  }
  ::setpgid(pid_, pid_);  // also from here, so the group exists whoever runs first
  openPipes_ = 2;
  outReader_ = std::thread([this, fd = out[0]] { collect(fd, output_); });
  errReader_ = std::thread([this, fd = err[0]] { collect(fd, errors_); });
}

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0 && !exited() && stopGraceMs_ > 0) {
    stop(stopGraceMs_);
  } else {
    kill();  // also what the program left behind in its group
  }
  // Bounded like every other wait: a process nobody knew of may still hold
  // the pipes, and then the readers give up.
  if (!drained_) waitForReaders(kLeftoverTimeoutMs);
  if (giveUp_[1] >= 0) ::write(giveUp_[1], "x", 1);
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
  for (int fd : giveUp_)
    if (fd >= 0) ::close(fd);
}

bool ChildProcess::writeInput(std::string_view text) {
  while (!text.empty() && input_ >= 0) {
    const ssize_t n = ::write(input_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return text.empty();
}

void ChildProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void ChildProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    pollfd ready[2] = {{fd, POLLIN, 0}, {giveUp_[0], POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready[0].revents == 0) break;  // given up: a process left behind holds the pipe
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      into.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  --openPipes_;
  readerDone_.notify_all();
}

bool ChildProcess::exited() {
  if (exitCode_ || pid_ <= 0) return true;
  siginfo_t info{};
  // WNOWAIT: the exit is seen, the zombie stays until kill() reaps it.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
    return false;
  exitCode_ = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
  return true;
}

void ChildProcess::waitForReaders(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  readerDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return openPipes_ == 0; });
}

std::optional<int> ChildProcess::wait(int timeoutMs) {
  if (pid_ <= 0) return std::nullopt;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!exited()) {
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!drained_) waitForReaders(kLeftoverTimeoutMs);
  drained_ = true;  // a process left holding the pipes costs that wait once
  return exitCode_;
}

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !reaped_ && !exited()) ::kill(pid_, number);
}

void ChildProcess::kill() {
  if (pid_ <= 0 || reaped_) return;
  // Found before the kill: once the program is gone, nothing links what it
  // started in groups of their own to it.
  const std::vector<ProcessHandle> started = handlesOf(descendantsOf(pid_));
  ::killpg(pid_, SIGKILL);  // unreaped, the group's number is still ours
  int status = 0;
  if (::waitpid(pid_, &status, 0) == pid_ && !exitCode_)
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  reaped_ = true;
  endAll(started);
}

void ChildProcess::stop(int graceMs) {
  if (pid_ <= 0 || reaped_) return;
  const std::vector<ProcessHandle> started = handlesOf(descendantsOf(pid_));
  signal(SIGTERM);
  wait(graceMs);
  kill();
  endAll(started);  // what it left running on its way out
}

std::string ChildProcess::output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

std::string ChildProcess::errors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

bool ChildProcess::waitForText(bool onErrors, const std::string& text, int timeoutMs) {
  if (!started()) return false;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const bool exited = wait(0).has_value();  // then the pipes have been read to their end
    if ((onErrors ? errors() : output()).find(text) != std::string::npos) return true;
    if (exited || Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ChildProcess::waitForOutput(const std::string& text, int timeoutMs) { return waitForText(false, text, timeoutMs); }

bool ChildProcess::waitForErrors(const std::string& text, int timeoutMs) { return waitForText(true, text, timeoutMs); }

std::string ChildProcess::firstLine(int timeoutMs) {
  waitForOutput("\n", timeoutMs);
  const std::string text = output();
  return text.substr(0, text.find('\n'));
}

pid_t childProcessNamed(pid_t parent, std::string_view name) {
  for (const ProcessEntry& process : processTable())
    if (process.parent == parent && process.state != 'Z' && process.name == name) return process.pid;
  return -1;
}

}  // namespace test_support
