// What every program does the same way: --version, --help, one wording for a
// mistake on its command line, and "--" ending the options.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

using test_support::ChildProcess;

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> endedOptions;  // "--" then an option: a positional argument, unexpected
};

const Program kPrograms[] = {
    {"agent", AGENT_PROGRAM, {"--", "--profile"}},
    {"controller", CONTROLLER_PROGRAM, {"serve", "--", "--port"}},
    {"marketsim", MARKETSIM_PROGRAM, {"--", "--port"}},
};

ChildProcess::Options withArguments(std::vector<std::string> arguments) {
  ChildProcess::Options options;
  options.arguments = std::move(arguments);
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  return options;
}

TEST(ProgramConventions, EveryProgramSaysItsVersionHelpAndMistakesOneWay) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string name = program.name;
    ChildProcess version(program.path, withArguments({"--version"}));
    EXPECT_EQ(version.wait(30000), 0);
    EXPECT_EQ(version.output().rfind(name + " 1.0.0 (git ", 0), 0u) << version.output();
    EXPECT_EQ(version.errors(), "");

    ChildProcess help(program.path, withArguments({"--help"}));
    EXPECT_EQ(help.wait(30000), 0);
    EXPECT_NE(help.output().find("  --version       Show the version.\n"), std::string::npos) << help.output();

    ChildProcess unknown(program.path, withArguments({"--bogus=1"}));
    EXPECT_EQ(unknown.wait(30000), 2);
    EXPECT_EQ(unknown.errors(), name + ": unknown option '--bogus'\nTry '" + name + " --help'.\n");
    EXPECT_EQ(unknown.output(), "");

    ChildProcess ended(program.path, withArguments(program.endedOptions));
    EXPECT_EQ(ended.wait(30000), 2);
    EXPECT_EQ(ended.errors(), name + ": unexpected argument '" + program.endedOptions.back() + "'\nTry '" + name +
                                  " --help'.\n");
  }
}

}  // namespace
