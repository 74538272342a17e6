#include "base/command_line/command_table.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "base/command_line/option_values.h"
#include "base/command_line/program_version.h"

namespace base::cli {
namespace {

constexpr size_t kWidth = 78;          // of --help's lines
constexpr size_t kOptionColumn = 18;   // where an option's text starts
constexpr size_t kCommandColumn = 16;  // where a command's text starts
// Stands in for an argument after "--" while CLI11 parses, so that it can
// only be a positional argument; followed by the argument's index.
constexpr char kAfterEnd = '\x1F';
// The word standing for a value left out, of an option that may go without.
constexpr char kNoValue = '\x1E';

const Option kHelpOption{"--help", "", {}, nullptr, "Show this text."};
const Option kVersionOption{"--version", "", {}, nullptr, "Show the version."};

std::vector<std::string> words(const std::string& path) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(' ', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) result.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::string lastWord(const std::string& path) {
  const size_t space = path.rfind(' ');
  return space == std::string::npos ? path : path.substr(space + 1);
}

std::string parentPath(const std::string& path) {
  const size_t space = path.rfind(' ');
  return space == std::string::npos ? "" : path.substr(0, space);
}

const Command* findCommand(const Program& program, const std::string& path) {
  for (const Command& command : program.commands)
    if (command.path == path) return &command;
  return nullptr;
}

// The commands directly under `group` ("" for the program's own).
std::vector<const Command*> children(const Program& program, const std::string& group) {
  std::vector<const Command*> result;
  for (const Command& command : program.commands)
    if (parentPath(command.path) == group) result.push_back(&command);
  return result;
}

bool isGroup(const Program& program, const std::string& path) {
  return path.empty() ? !program.commands.empty() : !children(program, path).empty();
}

// "a, b or c".
std::string listed(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? std::string(" ") + last + " " : ", ";
    text += names[i];
  }
  return text;
}

std::string commandList(const Program& program, const std::string& group) {
  std::vector<std::string> names;
  for (const Command* command : children(program, group)) names.push_back(lastWord(command->path));
  return listed(names, "or");
}

// Whether `option` is taken by the command at `path`: named, or in a group named.
bool takes(const Option& option, const std::string& path) {
  if (option.commands.empty()) return true;
  for (const std::string& named : option.commands) {
    if (named == path) return true;
    if (!named.empty() && path.size() > named.size() && path.compare(0, named.size(), named) == 0 &&
        path[named.size()] == ' ')
      return true;
  }
  return false;
}

const Option* rowFor(const Program& program, const std::string& name, const std::string& path) {
  for (const Option& option : program.options)
    if (option.name == name && takes(option, path)) return &option;
  return nullptr;
}

bool takesValue(const Program& program, const std::string& name) {
  for (const Option& option : program.options)
    if (option.name == name) return !option.value.empty();
  return false;
}

// Whether some row of `name` may go without its value.
bool mayGoWithoutValue(const Program& program, const std::string& name) {
  for (const Option& option : program.options)
    if (option.name == name && !option.implicitValue.empty()) return true;
  return false;
}

bool isKnownOption(const Program& program, const std::string& name) {
  if (name == "--help" || name == "-h" || name == "--version") return true;
  for (const Option& option : program.options)
    if (option.name == name) return true;
  return false;
}

// Columns a UTF-8 text takes in a terminal: East Asian wide characters take two.
size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if ((c & 0xC0) == 0x80) continue;
    width += c >= 0xE3 && c <= 0xE9 ? 2 : 1;  // U+3000..U+9FFF: CJK punctuation, kana, ideographs
  }
  return width;
}

// `text` wrapped to kWidth, each line after `indent` spaces; the first line
// goes after `first` (already `indent` wide or less). Lines of the text that
// start with a space are kept as written.
std::string wrapped(const std::string& text, size_t indent, std::string first = "") {
  std::string out;
  std::string line = first;
  if (line.size() < indent) line.append(indent - line.size(), ' ');
  const std::string margin(indent, ' ');
  bool lineHasWords = false;
  auto flush = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    line = margin;
    lineHasWords = false;
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph[0] == ' ') {
      if (lineHasWords) flush();
      line += paragraph.substr(1);
      flush();
    } else {
      for (const std::string& word : words(paragraph)) {
        if (lineHasWords && displayWidth(line) + 1 + displayWidth(word) > kWidth) flush();
        if (lineHasWords) line += ' ';
        line += word;
        lineHasWords = true;
      }
      if (lineHasWords || paragraph.empty()) flush();
    }
    start = end + 1;
  }
  return out;
}

std::string optionLine(const Option& option) {
  std::string head = "  " + (option.name == "--help" ? std::string("-h, --help") : option.name);
  if (!option.value.empty()) head += " " + option.value;
  if (displayWidth(head) + 2 > kOptionColumn) return head + "\n" + wrapped(option.help, kOptionColumn);
  return wrapped(option.help, kOptionColumn, head);
}

std::string usageLines(const Program& program, const Command& command, const std::string& lead) {
  std::string text;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> result;
    size_t start = 0;
    while (start <= command.usage.size()) {
      size_t end = command.usage.find('\n', start);
      if (end == std::string::npos) end = command.usage.size();
      result.push_back(command.usage.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }();
  for (size_t i = 0; i < lines.size(); ++i)
    text += (i == 0 ? lead + program.name + " " : std::string(lead.size() + program.name.size() + 1, ' ')) +
            lines[i] + "\n";
  return text;
}

// The help of a group: the program itself ("") or one like "farm".
std::string groupHelp(const Program& program, const std::string& group) {
  const Command* self = group.empty() ? nullptr : findCommand(program, group);
  std::string text;
  if (program.commands.empty()) {
    text = "Usage: " + program.name + " [options]\n";
  } else {
    text = "Usage:\n";
    for (const Command* command : children(program, group)) text += usageLines(program, *command, "  ");
  }
  const std::string& summary = self ? self->help : program.summary;
  if (!summary.empty()) text += "\n" + wrapped(summary, 0);
  if (!program.commands.empty()) {
    text += "\nCommands:\n";
    for (const Command* command : children(program, group)) {
      const std::string& help = command->help;
      const size_t paragraphEnd = help.find("\n\n");
      text += wrapped(paragraphEnd == std::string::npos ? help : help.substr(0, paragraphEnd), kCommandColumn,
                      "  " + lastWord(command->path));
    }
  }
  // Options of the group's own commands (not of groups further down), by section.
  std::vector<std::string> sections;
  std::map<std::string, std::string> bySection;
  std::set<std::string> shown;
  auto show = [&](const Option& option) {
    if (!bySection.count(option.section)) sections.push_back(option.section);
    bySection[option.section] += optionLine(option);
  };
  for (const Option& option : program.options) {
    bool here = program.commands.empty() || takes(option, group);
    for (const Command* command : children(program, group))
      if (!isGroup(program, command->path) && takes(option, command->path)) here = true;
    if (here && shown.insert(option.name + "\n" + option.section).second) show(option);
  }
  show(kHelpOption);
  show(kVersionOption);
  for (const std::string& section : sections) text += "\n" + section + ":\n" + bySection[section];
  const std::string& footer = self ? self->footer : program.footer;
  if (!footer.empty()) text += "\n" + footer;
  return text;
}

std::string commandHelp(const Program& program, const Command& command) {
  std::string text = usageLines(program, command, "Usage: ") + "\n" + wrapped(command.help, 0) + "\nOptions:\n";
  std::set<std::string> shown;
  for (const Option& option : program.options)
    if (takes(option, command.path) && shown.insert(option.name).second) text += optionLine(option);
  text += optionLine(kHelpOption) + optionLine(kVersionOption);
  std::string group = parentPath(command.path);
  const Command* owner = findCommand(program, group);
  const std::string& footer = owner ? owner->footer : program.footer;
  if (!footer.empty()) text += "\n" + footer;
  return text;
}

Outcome failure(const Program& program, const std::string& path, std::string reason) {
  std::string group = isGroup(program, path) ? path : parentPath(path);
  Outcome outcome;
  outcome.kind = Outcome::kError;
  outcome.command = path;
  outcome.text = std::move(reason);
  outcome.speaker = group.empty() ? program.name : program.name + " " + group;
  return outcome;
}

// "--x" of "--x=1".
std::string optionName(const std::string& argument) {
  const size_t equals = argument.find('=');
  return argument.rfind("--", 0) == 0 && equals != std::string::npos ? argument.substr(0, equals) : argument;
}

}  // namespace

Outcome parse(const Program& program, const std::vector<std::string>& arguments) {
  // Our own pass over the words first: "--x=VALUE" becomes "--x" "VALUE"
  // (CLI11 would take the next word for an empty VALUE), a value missing at
  // the end is said, and what follows "--" is hidden from CLI11's option
  // matching.
  std::vector<std::string> words;
  std::vector<std::string> afterEnd;
  std::string formError;  // said once the command is known
  bool ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (ended) {
      words.push_back(kAfterEnd + std::to_string(afterEnd.size()));
      afterEnd.push_back(argument);
      continue;
    }
    if (argument == "--") {
      ended = true;
      words.push_back(argument);
      continue;
    }
    const std::string name = optionName(argument);
    if (!isKnownOption(program, name)) {
      words.push_back(argument);
      continue;
    }
    if (name != argument) {
      if (!takesValue(program, name)) {
        if (formError.empty()) formError = name + " takes no value";
        continue;
      }
      words.push_back(name);
      words.push_back(argument.substr(name.size() + 1));
    } else if (takesValue(program, name)) {
      const bool bare = i + 1 >= arguments.size() || arguments[i + 1].rfind("-", 0) == 0;
      if (bare && mayGoWithoutValue(program, name)) {
        // Its row, known once the command is, says what it stands for.
        words.push_back(name);
        words.push_back(std::string(1, kNoValue));
        continue;
      }
      if (i + 1 >= arguments.size()) {
        if (formError.empty()) formError = name + " needs a value";
        continue;
      }
      words.push_back(name);
      words.push_back(arguments[++i]);
    } else {
      words.push_back(name);
    }
  }
  auto original = [&](const std::string& word) {
    return !word.empty() && word[0] == kAfterEnd ? afterEnd[std::stoul(word.substr(1))] : word;
  };

  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  std::map<std::string, CLI::Option*> registered;
  auto enroll = [&](const std::string& name, bool value) {
    if (registered.count(name)) return;
    registered[name] = value ? app.add_option(name)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                             : app.add_flag(name);
  };
  enroll("--help", false);
  enroll("-h", false);
  enroll("--version", false);
  for (const Option& option : program.options) enroll(option.name, !option.value.empty());
  std::map<std::string, CLI::App*> nodes{{"", &app}};
  std::map<const Positional*, CLI::Option*> positionals;
  for (const Command& command : program.commands) {
    CLI::App* parent = nodes.at(parentPath(command.path));
    CLI::App* node = parent->add_subcommand(lastWord(command.path));
    node->set_help_flag();
    node->allow_extras();
    node->fallthrough();
    nodes[command.path] = node;
    for (const Positional& positional : command.positionals)
      positionals[&positional] = node->add_option(positional.name)->expected(1);
  }
  for (auto& [path, node] : nodes) node->require_subcommand(0, 1);

  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return failure(program, "", error.what());
  }

  std::string path;
  for (CLI::App* node = &app; !node->get_subcommands().empty();) {
    node = node->get_subcommands().front();
    path += (path.empty() ? "" : " ") + node->get_name();
  }
  if (registered["--help"]->count() > 0 || registered["-h"]->count() > 0) {
    const Command* command = findCommand(program, path);
    return Outcome{Outcome::kHelp, path, 0,
                   command && !isGroup(program, path) ? commandHelp(program, *command) : groupHelp(program, path), ""};
  }
  if (registered["--version"]->count() > 0) return Outcome{Outcome::kVersion, path, 0, versionText(program), ""};
  if (!formError.empty()) return failure(program, path, formError);

  // What nobody took, first word first.
  std::vector<std::string> extras;
  for (const std::string& word : app.remaining(true))
    if (word != "--") extras.push_back(word);
  if (!extras.empty()) {
    auto position = [&](const std::string& word) { return std::find(words.begin(), words.end(), word) - words.begin(); };
    const std::string first =
        *std::min_element(extras.begin(), extras.end(),
                          [&](const std::string& a, const std::string& b) { return position(a) < position(b); });
    const std::string text = original(first);
    if (first[0] == '-') return failure(program, path, "unknown option " + echo(optionName(text)));
    if (isGroup(program, path))
      return failure(program, path, "unknown command " + echo(text) + " (" + commandList(program, path) + ")");
    return failure(program, path, "unexpected argument " + echo(text));
  }
  if (isGroup(program, path) && !program.commands.empty())
    return failure(program, path, "no command given (" + commandList(program, path) + ")");

  // Each value through its row, in the order given.
  std::map<CLI::Option*, size_t> seen;
  std::set<std::string> given;
  for (CLI::Option* parsed : app.parse_order()) {
    const std::string name = parsed->get_name();
    const size_t occurrence = seen[parsed]++;
    const Option* row = rowFor(program, name, path);
    if (!row) return failure(program, path, lastWord(path) + " takes no " + name);
    std::string value = row->value.empty() ? "" : original(parsed->results().at(occurrence));
    if (value == std::string(1, kNoValue)) {
      if (row->implicitValue.empty()) return failure(program, path, name + " needs a value");
      value = row->implicitValue;
    }
    std::string error;
    if (!row->take(name, value, &error)) return failure(program, path, error);
    given.insert(name);
  }
  // What the command needs: positional arguments, then the options its groups and it cannot do without.
  const Command* command = findCommand(program, path);
  if (command) {
    for (const Positional& positional : command->positionals) {
      CLI::Option* parsed = positionals.at(&positional);
      if (parsed->count() == 0) return failure(program, path, lastWord(path) + " needs " + positional.missing);
      std::string error;
      if (!positional.take(positional.name, original(parsed->results().front()), &error))
        return failure(program, path, error);
    }
  }
  std::vector<const Command*> lineage;
  for (std::string at = path; !at.empty(); at = parentPath(at))
    if (const Command* row = findCommand(program, at)) lineage.insert(lineage.begin(), row);
  for (const Command* row : lineage) {
    for (const std::string& needed : row->needs) {
      if (given.count(needed)) continue;
      std::string text = lastWord(path) + " needs " + listed(row->needs, "and");
      if (!row->needsWhy.empty()) text += " (" + row->needsWhy + ")";
      return failure(program, path, text);
    }
    for (const auto& [one, other] : row->excluding)
      if (given.count(one) && given.count(other)) return failure(program, path, one + " and " + other + " exclude each other");
  }
  return Outcome{Outcome::kRun, path, command ? command->id : 0, "", ""};
}

std::string helpText(const Program& program, const std::string& command) {
  const Command* row = findCommand(program, command);
  return row && !isGroup(program, command) ? commandHelp(program, *row) : groupHelp(program, command);
}

std::string versionText(const Program& program) { return program.name + " " + programVersion() + "\n"; }

int report(const Outcome& outcome, std::ostream& out, std::ostream& err) {
  switch (outcome.kind) {
    case Outcome::kRun:
      return -1;
    case Outcome::kHelp:
    case Outcome::kVersion:
      out << outcome.text;
      return 0;
    case Outcome::kError:
      err << outcome.speaker << ": " << outcome.text << "\nTry '" << outcome.speaker << " --help'.\n";
      return 2;
  }
  return 2;
}

}  // namespace base::cli
