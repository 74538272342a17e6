#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const Options& options) {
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
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(program.c_str(), argvPointers.data(), environmentPointers.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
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
  if (pid_ > 0 && !exitCode_) {
    ::killpg(pid_, SIGKILL);
    wait(kDefaultTimeoutMs);
  }
  if (pid_ > 0) ::killpg(pid_, SIGKILL);  // what the program left behind in its group
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void ChildProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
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

std::optional<int> ChildProcess::wait(int timeoutMs) {
  if (exitCode_ || pid_ <= 0) return exitCode_;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      std::unique_lock<std::mutex> lock(mutex_);
      readerDone_.wait_for(lock, std::chrono::seconds(1), [this] { return openPipes_ == 0; });
      return exitCode_;
    }
    if (done < 0 || Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !exitCode_) ::kill(pid_, number);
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
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t parentOf = 0;
    rest >> state >> parentOf;
    if (parentOf == parent && state != "Z" && line.compare(open + 1, close - open - 1, name) == 0)
      return std::stoi(pid);
  }
  return -1;
}

}  // namespace test_support
