#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace test_support {
namespace {

TEST(ChildProcess, ExitCodesAndAllOutputOnceItExited) {
  // 200 KB, more than a pipe holds, written just before the exit.
  ChildProcess child("/bin/sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' a; echo err >&2; exit 3"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 3);
  EXPECT_EQ(child.output(), std::string(200000, 'a'));
  EXPECT_EQ(child.errors(), "err\n");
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

}  // namespace
}  // namespace test_support
