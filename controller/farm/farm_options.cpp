#include "controller/farm/farm_options.h"

#include <map>
#include <set>

#include "base/number_text.h"
#include "controller/command_line.h"
#include "controller/farm/pg_connection.h"
#include "controller/items/url_text.h"

namespace controller::farm {
namespace {

// kHelp has no word here, as help is asked for with --help or -h. A new command needs an entry in
// this table and in kAllowed, where a missing one would make at() throw.
const std::map<std::string, FarmCommand> kCommands = {{"init", FarmCommand::kInit},
                                                      {"add", FarmCommand::kAdd},
                                                      {"work", FarmCommand::kWork},
                                                      {"status", FarmCommand::kStatus},
                                                      {"export", FarmCommand::kExport}};

// The options each command takes besides --db, --verbose and --help.
const std::map<FarmCommand, std::set<std::string>> kAllowed = {
    {FarmCommand::kInit, {}},
    {FarmCommand::kAdd, {"--url", "--pages", "--account", "--priority"}},
    {FarmCommand::kWork,
     {"--account", "--port", "--name", "--timeout", "--lease", "--max-attempts", "--retry-delay", "--idle-poll",
      "--login-check", "--rules"}},
    {FarmCommand::kStatus, {}},
    {FarmCommand::kExport, {"--job", "--out", "--rules"}},
};

// Searches the table by value. The returned pointer is into a key of kCommands, which never
// changes and lives as long as the program.
const char* commandName(FarmCommand command) {
  for (const auto& [name, value] : kCommands)
    if (value == command) return name.c_str();
  return "?";
}

// A name for an account or a worker: printable, no spaces at the ends.
bool isName(const std::string& text) {
  // The test for empty text comes first because front() and back() are undefined on an empty
  // string.
  if (text.empty() || text.size() > 200 || text.front() == ' ' || text.back() == ' ') return false;
  // The bytes are read as unsigned: as signed chars, the bytes of a UTF-8 name from 0x80 up would
  // be negative, fall below 0x20 and be refused.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A whole number from `low` to `high` written as digits alone.
bool parseWhole(const std::string& text, long low, long high, long& value) {
  // `value` is left alone when the text is refused. The bounds also protect the callers' casts: a
  // port is at most 65535 and so fits uint16_t.
  std::optional<long> number = base::parseDecimal(text, low, high);
  if (number) value = *number;
  return number.has_value();
}

}  // namespace

bool parseFarmCommandLine(const std::vector<std::string>& args, FarmOptions& options, std::string* error) {
  // Returns false so that a check can end the parse in one statement, and accepts a null `error`.
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  bool haveCommand = false, help = false;
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help is only noted here and the parse goes on, so a faulty argument still fails even when
    // --help is also given.
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    // rfind with position 0 tests only the start of the text. The value of an option does not get
    // here, since it is consumed together with its name: in "add --pages 3", "add" is the command
    // and "3" is skipped.
    if (arg.rfind("-", 0) != 0) {
      if (haveCommand) return fail("unexpected argument '" + arg + "'");
      auto command = kCommands.find(arg);
      if (command == kCommands.end()) return fail("unknown farm command '" + arg + "' (init, add, work, status or export)");
      options.command = command->second;
      haveCommand = true;
      continue;
    }
    // Both "--pages=3" and "--pages 3" are understood. The split is at the first "=", so
    // "--db=host=db.local" gives the value "host=db.local". In the second form the next argument
    // is taken whatever it looks like, which is what lets "--priority -5" work.
    std::string name = arg, value;
    size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(name + " needs a value");
    }
    given.insert(name);  // given again: the last one counts
    long number = 0;
    double seconds = 0;
    if (name == "--db") {
      if (value.empty()) return fail("--db needs a connection string, such as 'host=db.local dbname=farm user=farm'");
      std::string why;
      // Checked while parsing, so that a malformed string ends as a usage error and not later as a
      // database error.
      if (!PgConnection::checkConnectionString(value, &why)) return fail("--db: " + why);
      options.db = value;
    } else if (name == "--url") {
      std::string why;
      if (!isTaskUrl(value, &why)) return fail("--url: " + why);
      options.url = value;
    } else if (name == "--pages") {
      if (!parseWhole(value, 1, 100000, number)) return fail("--pages takes a number from 1 to 100000, not '" + value + "'");
      options.pages = static_cast<int>(number);
    } else if (name == "--account") {
      if (!isName(value)) return fail("--account takes a name of 1 to 200 printable characters, not '" + value + "'");
      options.account = value;
    } else if (name == "--name") {
      if (!isName(value)) return fail("--name takes a name of 1 to 200 printable characters, not '" + value + "'");
      options.name = value;
    } else if (name == "--priority") {
      // parseWhole reads digits alone, so the sign is taken off first and put back afterwards:
      // "-5" is parsed as 5 and stored as -5. Both directions share the limit of 1000000.
      bool negative = !value.empty() && value[0] == '-';
      if (!parseWhole(negative ? value.substr(1) : value, 0, 1000000, number)) {
        return fail("--priority takes a whole number from -1000000 to 1000000, not '" + value + "'");
      }
      options.priority = static_cast<int>(negative ? -number : number);
    } else if (name == "--port") {
      // 0 is accepted as well and asks for any free port.
      if (!parseWhole(value, 0, 65535, number)) return fail("--port takes a number from 0 to 65535, not '" + value + "'");
      options.port = static_cast<uint16_t>(number);
    } else if (name == "--max-attempts") {
      if (!parseWhole(value, 1, 1000, number)) return fail("--max-attempts takes a number from 1 to 1000, not '" + value + "'");
      options.maxAttempts = static_cast<int>(number);
    } else if (name == "--job") {
      if (!parseWhole(value, 1, 999999999999L, number)) return fail("--job takes a job id, not '" + value + "'");
      options.job = number;
    } else if (name == "--out") {
      if (value.empty()) return fail("--out needs a directory");
      options.outDir = value;
    } else if (name == "--rules") {
      if (value.empty()) return fail("--rules needs a file");
      options.rulesFile = value;
    } else if (name == "--timeout" || name == "--lease" || name == "--retry-delay" || name == "--idle-poll" ||
               name == "--login-check") {
      if (!parseSeconds(value, seconds)) return fail(name + " takes a number of seconds above 0, not '" + value + "'");
      // Picks the field that belongs to the name. The last branch needs no test, because the
      // condition above lets only these five names in. A further option in seconds must be added
      // in both places, or its value would land in loginCheckSeconds.
      double& target = name == "--timeout"       ? options.timeoutSeconds
                       : name == "--lease"       ? options.leaseSeconds
                       : name == "--retry-delay" ? options.retryDelaySeconds
                       : name == "--idle-poll"   ? options.idlePollSeconds
                                                 : options.loginCheckSeconds;
      target = seconds;
    } else {
      return fail("unknown option '" + name + "'");
    }
  }
  // Help replaces whatever command was named and skips the checks below, so "export --help" works
  // without --db, --job or --out.
  if (help) {
    options.command = FarmCommand::kHelp;
    return true;
  }
  if (!haveCommand) return fail("no farm command given (init, add, work, status or export)");
  const std::string command = commandName(options.command);
  // --verbose and --help are not put into `given`, so they pass with any command. The set is
  // sorted, so of several misplaced options the first by name is reported: "init --url U --pages
  // 3" complains about --pages.
  for (const std::string& name : given) {
    if (name != "--db" && !kAllowed.at(options.command).count(name)) return fail(command + " takes no " + name);
  }
  // Asked after the check for misplaced options, so a command that has both problems reports the
  // misplaced option first.
  if (!given.count("--db")) return fail(command + " needs --db");
  switch (options.command) {
    case FarmCommand::kAdd:
      // Looks at what was given and not at the stored values, so the defaults in FarmOptions need
      // no special meaning.
      if (!given.count("--url") || !given.count("--pages")) return fail("add needs --url and --pages");
      break;
    case FarmCommand::kWork:
      // runWork reads the account without testing it again and relies on this check. For add the
      // account may stay unset, which leaves the job open to any account.
      if (!options.account) return fail("work needs --account (the account whose login its agent holds)");
      break;
    case FarmCommand::kExport:
      // Both were checked when they were read, so being present is enough: the job id is at least
      // 1 and the directory is not empty.
      if (!given.count("--job") || !given.count("--out")) return fail("export needs --job and --out");
      break;
    default:
      break;
  }
  return true;
}

// A raw string, printed exactly as it stands, line breaks included. The defaults in it are typed
// by hand, such as port 10052 and the 60 seconds of --timeout, so a change in FarmOptions, in the
// accepted options or in the exit codes has to be repeated here.
std::string farmUsageText() {
  return R"(Usage:
  controller farm init   --db URL
  controller farm add    --db URL --url SEARCH_URL --pages N [--account NAME] [--priority P]
  controller farm work   --db URL --account NAME [--port P] [--rules FILE] [options]
  controller farm status --db URL
  controller farm export --db URL --job ID --out DIR [--rules FILE]

Many agents, one queue: jobs (searches of pages 1..N) wait in PostgreSQL,
workers take them one at a time, each serving one agent, and store every
page there. Agents may run on many machines; each worker stays beside its
agent (127.0.0.1) and reaches the database over the network.

URL is a libpq connection string or URI ('host=db.example dbname=farm
user=farm' or 'postgresql://farm@db.example/farm'). It may not hold a
password: libpq reads PGPASSWORD or ~/.pgpass.

Commands:
  init     Creates the farm's tables (schema "farm"), or brings tables of an
           older controller up to date. Running it again changes nothing.
  add      Queues a job and prints its id. --account: only that account's
           worker may take it (default: any). --priority: higher goes first
           (default 0).
  work     Serves one agent on 127.0.0.1:P (default 10052; start the worker
           before the agent) and works the jobs of --account and the jobs
           for any account, until SIGINT or SIGTERM: then it finishes the
           page at hand, gives the job back and exits. Page 1 is opened at
           its URL, each later page by the agent clicking "下一页". A page
           without an answer is tried again after a back-off; a job whose
           page failed --max-attempts times is dead. When the agent reports
           a logged-out session, the job goes back to the queue and the
           worker takes no more until its agent is logged in again; it
           asks every --login-check seconds. The items of each page (found
           by --rules, as "search" finds them) are stored with it, in
           farm.items.
  status   Jobs by state, what each worker does, pages per minute over the
           last 5 minutes, dead jobs with their errors, accounts waiting
           for a login, pages without items.
  export   Writes the stored pages of job ID into DIR as "search" does:
           page-NNN.html (UTF-8), manifest.jsonl, and the items found by
           --rules in items.jsonl and items.csv.

Options of work:
  --account NAME      The account whose login the agent's browser holds.
  --port P            Port the agent connects to (0 picks a free one).
  --name NAME         The worker's name in status (default ACCOUNT@HOST:PID).
  --timeout S         Seconds to wait for each answer of the agent (60).
  --lease S           Seconds a job stays leased without news from its
                      worker (30); renewed while the worker works.
  --max-attempts N    Failed tries of a page before its job is dead (5).
  --retry-delay S     Back-off after a first failure, doubled after each
                      further one, at most 10 minutes (10).
  --idle-poll S       Longest pause between looks at the queue when no
                      notification comes (10).
  --login-check S     Seconds between login checks while logged out (60).
  --rules FILE        Where the items are on a page, as for "search"
                      (default: the built-in rules); also for export.
  --verbose           Log the link to the agent and every queue step.

Exit codes:
  0    done (work: stopped by a signal)
  1    another start-up failure (work: cannot listen on the port)
  2    bad command line (a job URL that is not http(s) or holds "$", a
       malformed connection string, ...)
  7    export: the pages or the items could not be written to DIR
  8    export: a page yielded no items with the rules (all else is written)
  10   the database cannot be reached, refused us, or holds no farm tables
       of this version (run "farm init")
  11   export: no such job
)";
}

}  // namespace controller::farm
