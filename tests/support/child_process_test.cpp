#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process_table.h"

namespace test_support {
namespace {

TEST(ChildProcess, ExitCodesAndAllOutputOnceItExited) {
  // 200 KB, more than a pipe holds, written just before the exit.
  ChildProcess child("/bin/sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' a; echo err >&2; exit 3"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 3);
  EXPECT_EQ(child.output(), std::string(200000, 'a'));
  EXPECT_EQ(child.errors(), "err\n");
  // A helper left in its group writes the last line well after the exit:
  // the readers wait for the pipe's end, not for a fixed moment.
  ChildProcess late("/bin/sh", {"-c", "echo first; (sleep 1.5; echo last) & exit 0"});
  EXPECT_EQ(late.wait(), 0);
  EXPECT_EQ(late.output(), "first\nlast\n");
}

TEST(ChildProcess, ADeathBySignalIsNoExitCode) {
  // A program that exits with 143 itself and one that SIGTERM ends differ.
  ChildProcess killed("/bin/sh", {"-c", "echo up; kill -TERM $$; sleep 5"});
  EXPECT_EQ(killed.firstLine(), "up");
  EXPECT_EQ(killed.wait(), -15);
  ChildProcess exited("/bin/sh", {"-c", "exit 143"});
  EXPECT_EQ(exited.wait(), 143);
}

TEST(ChildProcess, EnvironmentAndWaitsForText) {
  ChildProcess::Options options;
  options.arguments = {"-c", "echo \"$GREETING/${HOME:-none}\"; sleep 5"};
  options.set = {{"GREETING", "hello"}};
  options.unset = {"HOME"};
  ChildProcess child("/bin/sh", options);
  EXPECT_TRUE(child.waitForOutput("hello/none\n"));
  EXPECT_FALSE(child.waitForErrors("never", 50));
  EXPECT_EQ(child.wait(0), std::nullopt);  // still running: the destructor ends it
  ChildProcess missing("/nonexistent/program", std::vector<std::string>{});
  EXPECT_EQ(missing.wait(), 127);
}

// A process made to have number `pid`, in a group of its own, until it is
// killed; -1 with errno set when it cannot be made (EEXIST: the number is
// taken; EPERM: choosing numbers needs CAP_SYS_ADMIN).
pid_t processNumbered(pid_t pid) {
  clone_args arguments{};
  pid_t wanted = pid;
  arguments.exit_signal = SIGCHLD;
  arguments.set_tid = reinterpret_cast<uintptr_t>(&wanted);
  arguments.set_tid_size = 1;
  const long made = ::syscall(SYS_clone3, &arguments, sizeof arguments);
  if (made == 0) {  // only async-signal-safe calls: the test has threads
    ::setpgid(0, 0);
    for (;;) ::pause();
  }
  return static_cast<pid_t>(made);
}

// Once the program has exited, its number (and so its group's) stays its own
// until the object ends: the group is killed on the way out, and that must
// never reach a process that took the number since.
TEST(ChildProcess, AnExitedProgramKeepsItsNumberUntilTheObjectEnds) {
  pid_t impostor = -1;
  {
    ChildProcess child("/bin/sh", {"-c", "exit 0"});
    ASSERT_EQ(child.wait(), 0);
    impostor = processNumbered(child.pid());
    if (impostor < 0 && (errno == EPERM || errno == ENOSYS)) GTEST_SKIP() << "choosing process numbers needs root";
    EXPECT_EQ(impostor, -1) << "the number of an exited child was free for another process";
    EXPECT_EQ(errno, EEXIST);
  }
  if (impostor > 0) {
    EXPECT_EQ(::waitpid(impostor, nullptr, WNOHANG), 0) << "the destructor killed a process that was not its own";
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
  }
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Like a browser in a group of its own that writes its profile once its
// parent is gone: the helper ends within a moment, its file written.
TEST(ChildProcess, WhatTheProgramStartedInAGroupOfItsOwnIsGoneWithIt) {
  const std::filesystem::path folder = ::testing::TempDir() + "child-process-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string helper = "while kill -0 $0 2>/dev/null; do sleep 0.05; done; sleep 0.3; echo written > $1";
  pid_t helperPid = -1;
  {
    ChildProcess child("/bin/sh", {"-c", "setsid sh -c \"$0\" $$ \"$1\" & echo $!; exec sleep 30", helper,
                                   (folder / "profile").string()});
    helperPid = std::atoi(child.firstLine().c_str());
    ASSERT_GT(helperPid, 0);
  }
  EXPECT_EQ(fileText(folder / "profile"), "written\n");
  for (const ProcessEntry& process : processTable())
    EXPECT_FALSE(process.pid == helperPid && process.state != 'Z') << "the helper still runs";
  std::filesystem::remove_all(folder);
}

double cpuSecondsOfThisProcess() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waiting for several such helpers that end at different times is a wait,
// not a spin on the one that ended first.
TEST(ChildProcess, WaitingForWhatTheProgramStartedCostsNoProcessorTime) {
  const std::string helper = "while kill -0 $0 2>/dev/null; do sleep 0.05; done; sleep $1";
  pid_t late = -1;
  double spent = 0;
  {
    ChildProcess child("/bin/sh", {"-c", "setsid sh -c \"$0\" $$ 0 & setsid sh -c \"$0\" $$ 2 & echo $!; exec sleep 30",
                                   helper});
    late = std::atoi(child.firstLine().c_str());
    ASSERT_GT(late, 0);
    spent = cpuSecondsOfThisProcess();
  }
  spent = cpuSecondsOfThisProcess() - spent;
  for (const ProcessEntry& process : processTable())
    EXPECT_FALSE(process.pid == late && process.state != 'Z') << "the late helper still runs";
  EXPECT_LT(spent, 0.25) << "seconds of processor time spent waiting";
}

// A process that left the program's family and group, holding its output
// pipe, delays the end of the object by a bounded time, not until it ends.
TEST(ChildProcess, AProcessNobodyKnowsOfHoldingThePipesDelaysTheEndByABoundedTime) {
  pid_t stray = -1;
  const auto start = std::chrono::steady_clock::now();
  {
    ChildProcess child("/bin/sh", {"-c", "(setsid sleep 60 & echo $!); echo done"});
    ASSERT_TRUE(child.waitForOutput("done\n"));
    stray = std::atoi(child.firstLine().c_str());
    ASSERT_GT(stray, 0);
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(stray, SIGKILL);
  EXPECT_LT(seconds, ChildProcess::kLeftoverTimeoutMs / 1000.0 + 20);
}

// A program that cleans up on SIGTERM gets the chance; one that ignores it
// is killed once the grace is over.
TEST(ChildProcess, AGracefulStopLetsTheProgramCleanUp) {
  ChildProcess::Options graceful;
  graceful.arguments = {"-c", "trap 'echo cleaned up; exit 0' TERM; echo up; while :; do sleep 0.05; done"};
  graceful.stopGraceMs = 10000;
  ChildProcess child("/bin/sh", graceful);
  ASSERT_EQ(child.firstLine(), "up");
  child.stop(graceful.stopGraceMs);
  EXPECT_EQ(child.wait(0), 0);
  EXPECT_EQ(child.output(), "up\ncleaned up\n");

  ChildProcess deaf("/bin/sh", {"-c", "trap '' TERM; echo up; while :; do sleep 0.05; done"});
  ASSERT_EQ(deaf.firstLine(), "up");
  deaf.stop(300);
  EXPECT_EQ(deaf.wait(0), -9);
}

}  // namespace
}  // namespace test_support
