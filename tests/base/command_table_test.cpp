// The command table's parse on a small program of its own: a group with
// commands, options of several kinds, and what each kind of mistake says.
#include "base/command_line/command_table.h"

#include <gtest/gtest.h>

#include "base/command_line/option_values.h"

namespace base::cli {
namespace {

struct Values {
  int port = 7;
  std::string url;
  bool force = false, resume = false, verbose = false;
  std::string dir;
  std::string db;
  int pages = 0;
  int every = 0;
};

Program toyProgram(Values& v) {
  Program program;
  program.name = "toy";
  program.summary = "A toy.";
  program.footer = "Exit codes:\n  0    fine\n";
  program.commands = {
      {.path = "fetch", .id = 1, .usage = "fetch --url URL", .help = "Fetches.\n\nMore about fetching.",
       .needs = {"--url"}, .excluding = {{"--force", "--resume"}}},
      {.path = "show", .id = 2, .usage = "show DIR", .help = "Shows DIR.",
       .positionals = {{"DIR", "a folder", nonEmptyText(v.dir, "a folder")}}},
      {.path = "farm", .id = 3, .usage = "farm COMMAND", .help = "The farm.", .needs = {"--db"},
       .footer = "Farm exit codes.\n"},
      {.path = "farm add", .id = 4, .usage = "farm add --db URL --pages N", .help = "Adds.", .needs = {"--pages"}},
      {.path = "farm list", .id = 5, .usage = "farm list --db URL", .help = "Lists."},
  };
  program.options = {
      {"--url", "URL", {"fetch"}, nonEmptyText(v.url, "an address"), "The address."},
      {"--port", "N", {"fetch", "show"}, wholeNumber(v.port, 0, 65535), "The port."},
      {"--force", "", {"fetch"}, flag(v.force), "Force.", "Fetch options"},
      {"--resume", "", {"fetch"}, flag(v.resume), "Resume.", "Fetch options"},
      {"--verbose", "", {"farm"}, flag(v.verbose), "Talk."},
      {"--db", "URL", {"farm"}, nonEmptyText(v.db, "a database"), "The database."},
      {"--pages", "N", {"farm add"}, wholeNumber(v.pages, 0, 100), "Pages."},
      {"--every", "[S]", {"farm list"}, wholeNumber(v.every, 1, 60), "Again every S seconds (2).", "Options",
       "2"},
      {"--every", "N", {"farm add"}, wholeNumber(v.every, 1, 60), "Every N."},
  };
  return program;
}

struct Parsed {
  Outcome outcome;
  Values values;
};

Parsed run(const std::vector<std::string>& arguments) {
  Parsed parsed;
  parsed.outcome = parse(toyProgram(parsed.values), arguments);
  return parsed;
}

TEST(CommandTable, ValuesReachTheirRowsHoweverTheyAreWritten) {
  Parsed fetch = run({"fetch", "--url=", "--port", "9"});
  // "--url=" is the empty value (refused by its row), not a request for the next word.
  EXPECT_EQ(fetch.outcome.kind, Outcome::kError);
  EXPECT_EQ(fetch.outcome.text, "--url needs an address");

  fetch = run({"--port", "9", "fetch", "--url", "--force", "--port=10"});
  ASSERT_EQ(fetch.outcome.kind, Outcome::kRun) << fetch.outcome.text;
  EXPECT_EQ(fetch.outcome.command, "fetch");
  EXPECT_EQ(fetch.outcome.commandId, 1);
  EXPECT_EQ(fetch.values.url, "--force");  // a value is the next word, whatever it looks like
  EXPECT_FALSE(fetch.values.force);
  EXPECT_EQ(fetch.values.port, 10);  // the last one counts

  Parsed add = run({"farm", "add", "--pages", "5", "--db", "-host=x", "--verbose"});
  ASSERT_EQ(add.outcome.kind, Outcome::kRun) << add.outcome.text;
  EXPECT_EQ(add.outcome.command, "farm add");
  EXPECT_EQ(add.outcome.commandId, 4);
  EXPECT_EQ(add.values.pages, 5);
  EXPECT_EQ(add.values.db, "-host=x");
  EXPECT_TRUE(add.values.verbose);

  // "--" ends the options: what follows is a positional argument, also when it looks like an option.
  Parsed show = run({"show", "--", "--port"});
  ASSERT_EQ(show.outcome.kind, Outcome::kRun) << show.outcome.text;
  EXPECT_EQ(show.values.dir, "--port");
  EXPECT_EQ(show.values.port, 7);
}

// An option that may go without its value takes the next word unless that
// is another option or there is none; the same name of another command,
// whose value is required, still needs one.
TEST(CommandTable, AnOptionalValueIsTakenOnlyWhereItStands) {
  struct Case {
    std::vector<std::string> arguments;
    int every;  // 0: refused
    std::string error;
  };
  for (const Case& c : {
           Case{{"farm", "list", "--db", "d", "--every"}, 2, ""},
           Case{{"farm", "list", "--every", "--db", "d"}, 2, ""},
           Case{{"farm", "list", "--every", "5", "--db", "d"}, 5, ""},
           Case{{"farm", "list", "--db", "d", "--every=7"}, 7, ""},
           Case{{"farm", "list", "--db", "d", "--every", "x"}, 0, "--every takes a number from 1 to 60, not 'x'"},
           Case{{"farm", "add", "--db", "d", "--pages", "1", "--every"}, 0, "--every needs a value"},
           Case{{"farm", "add", "--every", "--pages", "1", "--db", "d"}, 0, "--every needs a value"},
       }) {
    Parsed parsed = run(c.arguments);
    SCOPED_TRACE(c.arguments.back());
    if (c.every == 0) {
      ASSERT_EQ(parsed.outcome.kind, Outcome::kError);
      EXPECT_EQ(parsed.outcome.text, c.error);
    } else {
      ASSERT_EQ(parsed.outcome.kind, Outcome::kRun) << parsed.outcome.text;
      EXPECT_EQ(parsed.values.every, c.every);
    }
  }
  Values values;
  EXPECT_NE(helpText(toyProgram(values), "farm list").find("--every [S]"), std::string::npos);
}

TEST(CommandTable, EachMistakeIsSaidOneWayByTheGroupItBelongsTo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string speaker, text;
  };
  const Case cases[] = {
      {{}, "toy", "no command given (fetch, show or farm)"},
      {{"fetc"}, "toy", "unknown command 'fetc' (fetch, show or farm)"},
      {{"farm"}, "toy farm", "no command given (add or list)"},
      {{"farm", "remove", "--db", "x"}, "toy farm", "unknown command 'remove' (add or list)"},
      {{"fetch", "--url", "u", "--colour"}, "toy", "unknown option '--colour'"},
      {{"fetch", "--url", "u", "--colour=red"}, "toy", "unknown option '--colour'"},
      {{"fetch", "--url", "u", "-x"}, "toy", "unknown option '-x'"},
      {{"fetch", "--url", "u", "stray"}, "toy", "unexpected argument 'stray'"},
      {{"show", "d", "e"}, "toy", "unexpected argument 'e'"},
      {{"show", "d", "fetch"}, "toy", "unexpected argument 'fetch'"},
      {{"fetch", "--url", "u", "--", "--port", "1"}, "toy", "unexpected argument '--port'"},
      {{"fetch", "--url"}, "toy", "--url needs a value"},
      {{"farm", "add", "--db", "x", "--pages"}, "toy farm", "--pages needs a value"},
      {{"fetch", "--url", "u", "--force=yes"}, "toy", "--force takes no value"},
      {{"fetch", "--url", "u", "--port", "65536"}, "toy", "--port takes a number from 0 to 65535, not '65536'"},
      {{"show", "d", "--url", "u"}, "toy", "show takes no --url"},
      {{"farm", "list", "--db", "x", "--pages", "3"}, "toy farm", "list takes no --pages"},
      {{"farm", "list", "--port", "3"}, "toy farm", "list takes no --port"},
      {{"fetch"}, "toy", "fetch needs --url"},
      {{"show"}, "toy", "show needs a folder"},
      {{"show", ""}, "toy", "DIR needs a folder"},
      {{"farm", "add", "--pages", "1"}, "toy farm", "add needs --db"},  // the group's needs come first
      {{"farm", "add", "--db", "x"}, "toy farm", "add needs --pages"},
      {{"fetch", "--url", "u", "--resume", "--force"}, "toy", "--force and --resume exclude each other"},
  };
  for (const Case& c : cases) {
    Parsed parsed = run(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(parsed.outcome.kind, Outcome::kError);
    EXPECT_EQ(parsed.outcome.speaker, c.speaker);
    EXPECT_EQ(parsed.outcome.text, c.text);
  }
  std::ostringstream out, err;
  EXPECT_EQ(report(run({"farm", "add", "--db", "x"}).outcome, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "toy farm: add needs --pages\nTry 'toy farm --help'.\n");
}

TEST(CommandTable, HelpAndVersionWinWhereverTheyStand) {
  Values values;
  const Program program = toyProgram(values);
  // The program's help: every usage, the commands' first paragraphs, options by section, the footer.
  const std::string all = helpText(program, "");
  EXPECT_NE(all.find("Usage:\n  toy fetch --url URL\n  toy show DIR\n  toy farm COMMAND\n"), std::string::npos) << all;
  EXPECT_NE(all.find("  fetch         Fetches.\n  show          Shows DIR.\n  farm          The farm.\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("More about fetching."), std::string::npos);
  EXPECT_NE(all.find("Fetch options:\n  --force         Force.\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("--pages"), std::string::npos);  // the farm's, in its own help
  EXPECT_NE(all.find("  -h, --help      Show this text.\n  --version       Show the version.\n"), std::string::npos);
  EXPECT_NE(all.find("\nExit codes:\n  0    fine\n"), std::string::npos);

  // A command's help: its usage, all its text, the options it takes.
  const std::string fetch = helpText(program, "fetch");
  EXPECT_EQ(fetch.rfind("Usage: toy fetch --url URL\n\nFetches.\n\nMore about fetching.\n\nOptions:\n", 0), 0u) << fetch;
  EXPECT_NE(fetch.find("  --url URL       The address.\n"), std::string::npos);
  EXPECT_EQ(fetch.find("--db"), std::string::npos);
  const std::string add = helpText(program, "farm add");
  EXPECT_NE(add.find("  --db URL        The database.\n"), std::string::npos) << add;
  EXPECT_NE(add.find("Farm exit codes."), std::string::npos);

  struct Case {
    std::vector<std::string> arguments;
    Outcome::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {{"--help"}, Outcome::kHelp, all},
      {{"-h"}, Outcome::kHelp, all},
      {{"fetch", "--port", "x", "--help"}, Outcome::kHelp, fetch},
      {{"farm", "--help"}, Outcome::kHelp, helpText(program, "farm")},
      {{"farm", "add", "-h", "--pages"}, Outcome::kHelp, add},
      {{"fetch", "--version"}, Outcome::kVersion, versionText(program)},
  };
  for (const Case& c : cases) {
    Parsed parsed = run(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(parsed.outcome.kind, c.kind);
    EXPECT_EQ(parsed.outcome.text, c.text);
  }
  EXPECT_NE(helpText(program, "farm").find("  add           Adds.\n  list          Lists.\n"), std::string::npos);
  EXPECT_NE(versionText(program).find("toy 1.0.0 (git "), std::string::npos) << versionText(program);
}

TEST(CommandTable, EchoesOfValuesAreOneLineAndCutAtAReadableLength) {
  EXPECT_EQ(echo("abc"), "'abc'");
  EXPECT_EQ(echo("a\tb\nc\x01\x7f"), "'a\\tb\\nc\\x01\\x7f'");
  EXPECT_EQ(echo("\xff\xfe"), "'\\xff\\xfe'");  // bytes outside UTF-8, shown as bytes
  EXPECT_EQ(echo(std::string(131072, 'a')), "'" + std::string(64, 'a') + "…' (131,072 characters)");
  // Cut at a character, never inside one; counted in characters.
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "店";
  std::string shown;
  for (int i = 0; i < 64; ++i) shown += "店";
  EXPECT_EQ(echo(chinese), "'" + shown + "…' (100 characters)");
  EXPECT_EQ(echo(std::string(64, 'b')), "'" + std::string(64, 'b') + "'");
  // A library's message that holds a value: cut alike, without quotes of its own.
  const std::string prefix = "missing \"=\" after \"";  // 19 characters
  EXPECT_EQ(shortened(prefix + std::string(1000, 'c') + "\""), prefix + std::string(45, 'c') + "… (1,020 characters)");
  EXPECT_EQ(shortened("short"), "short");

  Values values;
  const Outcome outcome = parse(toyProgram(values), {"fetch", "--url", "u", "--port", std::string(200000, '9')});
  EXPECT_EQ(outcome.text, "--port takes a number from 0 to 65535, not '" + std::string(64, '9') +
                              "…' (200,000 characters)");
}

}  // namespace
}  // namespace base::cli
