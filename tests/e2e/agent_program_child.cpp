/*
 * Runs a program in a process group of its own and collects its output and errors on two threads,
 * into strings that one mutex guards, so they can be read while it runs. Emptying both pipes at
 * once keeps the program from blocking on a full one.
 */
#include "tests/e2e/agent_program_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace e2e {

ChildProcess::ChildProcess(const std::string& program, const Options& options) {
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies made by dup2 stay
  // open.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Unset comes first, so a name in both lists ends up set.
    for (const std::string& name : options.unset) ::unsetenv(name.c_str());
    for (const auto& [name, value] : options.set) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> pointers;
    for (std::string& argument : argv) pointers.push_back(argument.data());
    // execv needs this end mark. It returns only on failure, and the child then exits with 127.
    pointers.push_back(nullptr);
    ::execv(program.c_str(), pointers.data());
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
  outReader_ = std::thread([this, fd = out[0]] { collect(fd, output_); });
  errReader_ = std::thread([this, fd = err[0]] { collect(fd, errors_); });
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exitCode_) {
    ::killpg(pid_, SIGKILL);
    wait(10000);
  }
  if (pid_ > 0) ::killpg(pid_, SIGKILL);  // what the program left behind in its group
  // A reader ends when the last write end is closed, so a surviving descendant would hold up these
  // joins.
  if (outReader_.joinable()) outReader_.join();
  if (errReader_.joinable()) errReader_.join();
}

void ChildProcess::collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Locked only for the append, never during the blocking read.
      std::lock_guard<std::mutex> lock(mutex_);
      into.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
}

std::optional<int> ChildProcess::wait(int timeoutMs) {
  // A child can be reaped only once, so the code is kept.
  if (exitCode_ || pid_ <= 0) return exitCode_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Death by a signal maps as in a shell: SIGKILL, 9, gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::signal(int number) {
  // After reaping, the process id may belong to another process.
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

}  // namespace e2e
