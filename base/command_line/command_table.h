// A program's command line as a table: its commands and its options, one row
// each. The rows drive the parse (on CLI11), the error texts and --help, so
// that a new option or command is one more row: an Option naming the
// commands that take it and a reader from option_values.h (or one of the
// program's own), or a Command with its path, id, usage and help.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace base::cli {

// Reads an option's value (a flag's is ""), into wherever the row was made to
// write. False with the whole message in `error` ("--port takes a number from
// 0 to 65535, not 'x'") when the value is not usable. `name` is the option's.
using TakeValue = std::function<bool(const std::string& name, const std::string& value, std::string* error)>;

struct Option {
  std::string name = {};   // "--pages"
  std::string value = {};  // what the value is called in --help ("N"); "" for a flag
  // The command paths that take it ("search", "farm add"); a group's path
  // ("farm") stands for each of its commands; none for a program without
  // commands. One name may have a row per command with a reader of its own.
  std::vector<std::string> commands = {};
  TakeValue take = {};
  std::string help = {};  // one paragraph, wrapped; a line starting with a space is kept as written
  std::string section = "Options";  // its heading in the program's or group's --help
  // When not "": the value taken when the option is given without one (last,
  // or before another option), such as "--watch" for "--watch 2"; `value`
  // then reads as optional in --help ("[S]").
  std::string implicitValue = {};
};

// A positional argument of a command, such as the folder of `extract DIR`.
struct Positional {
  std::string name = {};     // "DIR"
  std::string missing = {};  // "the folder of a search job": the command "needs" it
  TakeValue take = {};       // called with `name` as the option's name
};

struct Command {
  std::string path = {};   // "search", "farm add"; a group ("farm") is a command with commands under it
  int id = 0;              // the program's own name for it (an enum value), handed back by parse
  std::string usage = {};  // after the program's name: "[options] search --url URL ..."; may go on over lines
  // What it does, for --help; the part before the first blank line also in its group's list of commands.
  std::string help = {};
  // Options it cannot do without: "search needs --url, --pages and --out". A
  // group's are needed by each of its commands, and checked first.
  std::vector<std::string> needs = {};
  std::string needsWhy = {};  // said after that list, in parentheses, when not ""
  std::vector<Positional> positionals = {};
  std::vector<std::pair<std::string, std::string>> excluding = {};  // "--resume and --force exclude each other"
  std::string footer = {};  // a group's closing part of --help (its exit codes); "" for a plain command
};

struct Program {
  std::string name;     // "controller"
  std::string summary;  // the paragraph under the usage lines of --help
  std::vector<Command> commands;  // none: the program takes options only
  std::vector<Option> options;
  std::string footer;  // the closing part of --help: exit codes
};

struct Outcome {
  enum Kind { kRun, kHelp, kVersion, kError };
  Kind kind = kRun;
  std::string command;  // the command path chosen ("farm add"); "" for none
  int commandId = 0;    // its row's id
  std::string text;     // kHelp, kVersion: what to print; kError: the reason
  std::string speaker;  // kError: who says it, "controller farm"
};

// Parses the arguments after the program's name, writing each value through
// its row's take (the last of an option given twice counts). Options take
// their value as the next argument or after "="; "--" ends the options.
Outcome parse(const Program& program, const std::vector<std::string>& arguments);

// The --help text of a command path ("" for the whole program).
std::string helpText(const Program& program, const std::string& command);

// "controller 1.0.0 (git 1a2b3c4)".
std::string versionText(const Program& program);

// Prints what a help or version outcome holds on `out`, or an error on
// `err` ("controller farm: REASON\nTry 'controller farm --help'."), and
// returns the exit code (0, or 2 for an error); -1 for kRun, which prints
// nothing.
int report(const Outcome& outcome, std::ostream& out, std::ostream& err);

}  // namespace base::cli
