#include "controller/command_line.h"

#include <optional>

#include "base/command_line/option_values.h"
#include "base/codepage.h"
#include "base/number_text.h"
#include "controller/farm/farm_prune.h"
#include "controller/farm/pg_connection.h"
#include "controller/farm/watch/watch_rows.h"
#include "controller/items/url_text.h"

namespace controller {
namespace {

using base::cli::flag;
using base::cli::nonEmptyText;
using base::cli::echo;
using base::cli::seconds;
using base::cli::TakeValue;
using base::cli::wholeNumber;
using farm::FarmCommand;

// The commands that serve an agent (not the farm's): extract and report
// read a job's folder and listen for no one.
const std::vector<std::string> kAgentCommands = {"login-state", "search", "serve"};
// Every command: the log lines of each may go to a file as well.
const std::vector<std::string> kLoggingCommands = {"login-state", "search", "serve", "extract", "report", "farm"};

// Texts that go into UTF-8 files, messages and the database: bytes that are
// not UTF-8 are refused before they reach any of them.
bool isUtf8(const std::string& name, const std::string& value, std::string* error) {
  if (base::validUtf8(value) == value) return true;
  *error = name + " takes UTF-8 text, and its value holds bytes that are not UTF-8";
  return false;
}

TakeValue utf8Only(TakeValue take) {
  return [take](const std::string& name, const std::string& value, std::string* error) {
    return isUtf8(name, value, error) && take(name, value, error);
  };
}

TakeValue taskUrl(std::string& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    if (!isUtf8(name, value, error)) return false;
    if (const Status checked = checkTaskUrl(value); !checked.ok()) {
      *error = name + ": " + checked.message();
      return false;
    }
    target = value;
    return true;
  };
}

// "MS" or "MS:JITTER", each 0 to one hour in milliseconds.
TakeValue pace(int& ms, int& jitterMs) {
  return [&ms, &jitterMs](const std::string& name, const std::string& value, std::string* error) {
    const size_t colon = value.find(':');
    std::optional<long> pace = base::parseDecimal(std::string_view(value).substr(0, colon), 0, 3'600'000);
    std::optional<long> jitter =
        colon == std::string::npos ? std::optional<long>(0)
                                   : base::parseDecimal(std::string_view(value).substr(colon + 1), 0, 3'600'000);
    if (!pace || !jitter) {
      *error = name + " takes MS or MS:JITTER in milliseconds (up to 3600000), not " + echo(value);
      return false;
    }
    ms = static_cast<int>(*pace);
    jitterMs = static_cast<int>(*jitter);
    return true;
  };
}

// A name for an account or a worker: 1 to 200 printable bytes, no spaces at the ends.
template <typename Target>
TakeValue name(Target& target) {
  return [&target](const std::string& option, const std::string& value, std::string* error) {
    if (!isUtf8(option, value, error)) return false;
    bool usable = !value.empty() && value.size() <= 200 && value.front() != ' ' && value.back() != ' ';
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7F) usable = false;
    if (!usable) {
      *error = option + " takes a name of 1 to 200 printable characters, not " + echo(value);
      return false;
    }
    target = value;
    return true;
  };
}

TakeValue priority(int& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    const bool negative = !value.empty() && value[0] == '-';
    std::optional<long> number = base::parseDecimal(std::string_view(value).substr(negative ? 1 : 0), 0, 1000000);
    if (!number) {
      *error = name + " takes a whole number from -1000000 to 1000000, not " + echo(value);
      return false;
    }
    target = static_cast<int>(negative ? -*number : *number);
    return true;
  };
}

TakeValue jobId(long long& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    std::optional<long> number = base::parseDecimal(value, 1, 999999999999L);
    if (!number) {
      *error = name + " takes a job id, not " + echo(value);
      return false;
    }
    target = *number;
    return true;
  };
}

TakeValue jobState(std::optional<std::string>& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    if (value != "pending" && value != "leased" && value != "done" && value != "dead") {
      *error = name + " takes pending, leased, done or dead, not " + echo(value);
      return false;
    }
    target = value;
    return true;
  };
}

TakeValue connectionString(std::string& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    if (value.empty()) {
      *error = name + " needs a connection string, such as 'host=db.local dbname=farm user=farm'";
      return false;
    }
    if (const Status checked = farm::PgConnection::checkConnectionString(value); !checked.ok()) {
      *error = name + ": " + base::cli::shortened(checked.message());
      return false;
    }
    target = value;
    return true;
  };
}

// An age: a whole number and a unit (90d, 12h, 30min, 2w, 45s).
TakeValue age(long long& seconds) {
  return [&seconds](const std::string& name, const std::string& value, std::string* error) {
    seconds = farm::parseDuration(value);
    if (seconds < 0) {
      *error = name + " takes an age such as 90d, 12h, 30min, 2w or 45s, not " + echo(value);
      return false;
    }
    return true;
  };
}

TakeValue folder(std::string& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    if (value.empty()) {
      *error = name + " may not be empty";
      return false;
    }
    target = value;
    return true;
  };
}

const char* kSearchHelp = R"(Asks for pages 1..N of a search listing: page 1 is opened at URL, later pages are reached by the agent clicking "下一页". First it checks that the agent's browser is logged in (an A0010 task for the site's root page, or --login-url). A page without a "下一页" link, or whose pager counts no more pages, is the listing's last: the job ends there as done ("the listing has only 3 pages"), its manifest line marked "end_of_listing": true.

Each page is saved in DIR as page-NNN.html (the page's body HTML in UTF-8) with one line in DIR/manifest.jsonl:
   {"page", "bytes" (length as the agent sent it, GB18030),
    "file", "file_bytes", "time" (of the answer),
    "elapsed_ms", "task_time" (when the task went out),
    "task_gap_ms" (since the previous page task), "url",
    "items", "new_items", "duplicates", "total_pages" (when the
    page reports it), "anomaly": "no items" (when it has none)}.
DIR/job.json holds the pages asked for and, once the job ends, why it ended ({"pages_asked", "url", "complete", "ended"}). At its end, also an early one, the job writes its report, DIR/report.html (as "controller report DIR" does).
Files are written under a temporary name and renamed, so every file named like a page is whole and every manifest line names a whole file, also after Ctrl-C or a full disk.

The items of each page go to DIR/items.jsonl as the page arrives, one JSON object per item: "page", "position", each field of the rules, "<name>_value" for each of its "numbers", "duplicate_of_page" (where the same id was first seen, else null); DIR/items.csv holds the same for spreadsheets (UTF-8 with a byte-order mark), written at the end, and DIR/items-plain.csv for scripts (no mark, ids and texts bare). A page without items is warned of at once; the job goes on.

Answers showing another page than the one asked for are saved as extra-NNN.html, listed in DIR/extra.jsonl and otherwise ignored. An answer that is neither the page asked for nor a log-in prompt and holds no items is the site's verification page: the controller says at once "page N shows a verification page: solve it in the agent's window", keeps it as an extra with a manifest line {"page", "anomaly": "verification", "file", ...} that is no page of the job, and waits for the agent's next answers (it opens the page again by itself) up to --wall-timeout. A DIR holding an earlier job's files is refused unless --resume or --force is given, and one that another search, extract or farm export writes in now is refused at once.)";

const char* kExitCodes = R"(Exit codes:
  0    done (login-state: logged in)
  1    cannot listen on the port, or another start-up failure
  2    bad command line, or a rules file that cannot be used; DIR holds
       an earlier job's files (without --resume or --force), is in use by
       a job running now, or cannot be resumed
  3    the agent never connected within --wait
  4    not logged in (login-state, or the check before a search) or
       logged out during a search
  5    no answer within --timeout
  6    the agent closed its connection and did not come back
  7    the pages or the items could not be written (or DIR read)
  8    a listing page yielded no items with the rules (search, extract);
       everything is saved: fix the rules and run extract
  9    a verification page was not solved within --wall-timeout (search:
       the pages saved so far stay; --resume goes on)
  130  interrupted (search: the pages saved so far stay; --resume goes on)
)";

const char* kFarmHelp = R"(Many agents, one queue of jobs on PostgreSQL.

Jobs (searches of pages 1..N) wait in PostgreSQL, workers take them one at a time, each serving one agent, and store every page there. Agents may run on many machines; each worker stays beside its agent (127.0.0.1) and reaches the database over the network.

URL is a libpq connection string or URI ('host=db.example dbname=farm user=farm' or 'postgresql://farm@db.example/farm'). It may not hold a password: libpq reads PGPASSWORD or ~/.pgpass.)";

const char* kFarmExitCodes = R"(Exit codes:
  0    done (work: stopped by a signal)
  1    another start-up failure (work: cannot listen on the port)
  2    bad command line (a job URL that is not http(s) or holds "$", a
       malformed connection string, ...); export: DIR holds an earlier
       job's files (without --force) or is in use by a job running now
  7    export: the pages or the items could not be written to DIR
  8    export: a page yielded no items with the rules (all else is written)
  10   the database cannot be reached, refused us, or holds no farm tables
       of this version (run "farm init")
  11   export: no such job, or its pages were pruned
)";

}  // namespace

base::cli::Program controllerProgram(ControllerOptions& o) {
  farm::FarmOptions& f = o.farm;
  base::cli::Program program;
  program.name = "controller";
  program.summary =
      "Serves the marketplace page agent on 127.0.0.1 (port 10052). Start the controller first: the agent "
      "connects once at start-up and never retries a failed first connection.";
  program.footer = kExitCodes;
  using C = Command;
  using F = FarmCommand;
  program.commands = {
      {.path = "login-state",
       .id = int(C::kLoginState),
       .usage = "[options] login-state --url URL",
       .help = "Asks the agent to open URL and prints whether its browser is logged in to the marketplace, with "
               "the account's nickname.",
       .needs = {"--url"}},
      {.path = "search",
       .id = int(C::kSearch),
       .usage = "[options] search --url URL --pages N --out DIR [--resume | --force]\n"
                "       [--pace MS[:JITTER]] [--no-login-check] [--login-url URL]\n"
                "       [--rules FILE] [--wall-timeout S] [--wall-slowdown S]\n"
                "       [--snapshots DIR] [--progress S]",
       .help = kSearchHelp,
       .needs = {"--url", "--pages", "--out"},
       .excluding = {{"--resume", "--force"}}},
      {.path = "serve",
       .id = int(C::kServe),
       .usage = "[options] serve",
       .help = "Keeps the agent connected and prints what it sends; each line typed on standard input is sent to "
               "the agent as one message (for example A0010$https://www.taobao.com/$). At the end of the input it sends "
               "what is still queued, waits up to --timeout for the answers and exits (0)."},
      {.path = "extract",
       .id = int(C::kExtract),
       .usage = "extract [--rules FILE] DIR",
       .help = "Extracts the items of the pages of DIR again (after fixing the rules) and replaces items.jsonl, "
               "items.csv, items-plain.csv and the item counts of manifest.jsonl, each in one step, then report.html. Needs no "
               "agent.",
       .positionals = {{"DIR", "the folder of a search job", folder(o.jobDir)}}},
      {.path = "report",
       .id = int(C::kReport),
       .usage = "report DIR",
       .help = "Writes DIR/report.html, one file that opens in any browser without a network: the job and how far "
               "it got (pages of those asked for, and why it ended), price statistics (count, min, quartiles, "
               "median, mean, max) with a histogram, a table per shop, items and sales by location, and a table of "
               "the items that sorts by a click on a column's header, with a filter box and a switch that hides "
               "duplicates. Needs no agent.",
       .positionals = {{"DIR", "the folder of a search job", folder(o.jobDir)}}},
      {.path = "farm",
       .id = int(C::kFarm),
       .usage = "farm COMMAND --db URL ...   (see controller farm --help)",
       .help = kFarmHelp,
       .needs = {"--db"},
       .footer = kFarmExitCodes},
      {.path = "farm init",
       .id = int(F::kInit),
       .usage = "farm init   --db URL",
       .help = "Creates the farm's tables (schema \"farm\"), or brings tables of an older controller up to date. "
               "Running it again changes nothing."},
      {.path = "farm add",
       .id = int(F::kAdd),
       .usage = "farm add    --db URL --url SEARCH_URL --pages N [--account NAME] [--priority P]",
       .help = "Queues a job and prints its id.",
       .needs = {"--url", "--pages"}},
      {.path = "farm work",
       .id = int(F::kWork),
       .usage = "farm work   --db URL --account NAME [--port P] [--rules FILE] [options]",
       .help = "Serves one agent on 127.0.0.1:P (default 10052; start the worker before the agent) and works the "
               "jobs of --account and the jobs for any account, until SIGINT or SIGTERM: then it finishes the page "
               "at hand, gives the job back and exits. Page 1 is opened at its URL, each later page by the agent "
               "clicking \"下一页\". A page without an answer is tried again after a back-off; a job whose page "
               "failed --max-attempts times is dead. When the agent reports a logged-out session, the job goes "
               "back to the queue and the worker takes no more until its agent is logged in again; it asks every "
               "--login-check seconds. When the site shows its verification page, status and the worker's log "
               "say so: solve it in the agent's window; after --wall-timeout the job goes back to the queue, with "
               "no try counted. A page without a \"下一页\" link, or whose pager counts no more pages, ends its "
               "job as done. The items of each page (found by --rules, as \"search\" finds them) are "
               "stored with it, in farm.items.",
       .needs = {"--account"},
       .needsWhy = "the account whose login its agent holds"},
      {.path = "farm status",
       .id = int(F::kStatus),
       .usage = "farm status --db URL [--json | --watch [S]]",
       .help = "Jobs by state, what each worker does, the pages stored in the last 5 minutes and their rate a "
               "minute (over the time since the first of them was stored, at least 10 s, so that a farm started "
               "a minute ago shows its pace), dead jobs with their errors, accounts waiting for a login, "
               "verification pages, pages without items.",
       .excluding = {{"--json", "--watch"}}},
      {.path = "farm export",
       .id = int(F::kExport),
       .usage = "farm export --db URL --job ID --out DIR [--rules FILE]",
       .help = "Writes the stored pages of job ID into DIR as \"search\" does: page-NNN.html (UTF-8), "
               "manifest.jsonl, job.json (the pages asked for and the job's state), the items found by --rules in "
               "items.jsonl, items.csv and items-plain.csv, and report.html.",
       .needs = {"--job", "--out"}},
      {.path = "farm jobs",
       .id = int(F::kJobs),
       .usage = "farm jobs   --db URL [--state S] [--account A]",
       .help = "Lists the jobs, oldest first: id, state, account, pages stored of pages asked, failed tries of the "
               "page at hand, priority and URL, and under a dead job its error."},
      {.path = "farm cancel",
       .id = int(F::kCancel),
       .usage = "farm cancel --db URL ID",
       .help = "Ends a pending or leased job as dead (\"cancelled\"); a worker at work on it stops at its next page.",
       .positionals = {{"ID", "the id of a job", jobId(f.job)}}},
      {.path = "farm retry",
       .id = int(F::kRetry),
       .usage = "farm retry  --db URL ID",
       .help = "Puts a dead job back in the queue with its failed tries reset; it goes on from its first page not "
               "stored.",
       .positionals = {{"ID", "the id of a job", jobId(f.job)}}},
      {.path = "farm remove",
       .id = int(F::kRemove),
       .usage = "farm remove --db URL ID --yes",
       .help = "Deletes a job with its stored pages and their items. Without --yes it says what would go and "
               "changes nothing.",
       .positionals = {{"ID", "the id of a job", jobId(f.job)}}},
      {.path = "farm prune",
       .id = int(F::kPrune),
       .usage = "farm prune  --db URL --older-than AGE [--keep-items] [--dry-run]",
       .help = "Removes the pages and items of jobs that finished (done or dead) more than AGE ago, a thousand "
               "pages a transaction, so that working workers never wait on it for long; the jobs themselves stay, "
               "marked pruned. The walls (verification pages, logged-out answers) met on the pages that go are "
               "removed too, once they no longer slow an account and are older than the day status shows. The space freed is reused by the database (VACUUM); VACUUM FULL gives it back to "
               "the system.",
       .needs = {"--older-than"},
       .needsWhy = "such as 90d"},
      {.path = "farm dashboard",
       .id = int(F::kDashboard),
       .usage = "farm dashboard --db URL [--listen HOST:PORT] [--token-file FILE]",
       .help = "Serves the farm's dashboard in a browser, live: jobs, pages per minute, workers, accounts waiting "
               "for a person, dead jobs, watches, and the actions retry, cancel, pause and resume; every view also "
               "as JSON under /api/. Prints its address, then serves until SIGINT or SIGTERM. It listens on "
               "127.0.0.1:8080 unless told otherwise; any address other than the machine's own needs "
               "--token-file."},
  };

  const std::string search = "Search options";
  const std::string work = "Options of work";
  program.options = {
      // The agent's jobs.
      {"--url", "URL", {"login-state", "search"}, taskUrl(o.url),
       "The page to open: login-state's page, or page 1 of search's listing."},
      {"--pages", "N", {"search"}, wholeNumber(o.pages, 1, 100000), "Ask for pages 1..N (up to 100000)."},
      {"--out", "DIR", {"search"}, utf8Only(nonEmptyText(o.outDir, "a directory")), "The job's folder."},
      {"--rules", "FILE", {"search", "extract"}, nonEmptyText(o.rulesFile, "a file"),
       "The rules that say where the items are, as JSON:\n"
       "   {\"item\": \"div.item\",\n"
       "    \"fields\": {\"id\": \"@data-id\", \"title\": \"a.title\",\n"
       "               \"url\": \"a.title@href\", \"price\": \".price\"},\n"
       "    \"numbers\": [\"price\"], \"total_pages\": \".pager .total\"}\n"
       "A field is \"SELECTOR\" (the text of its first match in the item), \"SELECTOR@ATTR\" (that attribute) or "
       "\"@ATTR\" (the item's own attribute). Default: built-in rules for the marketplace simulator's pages."},
      {"--port", "N", kAgentCommands, wholeNumber(o.port, 0, 65535),
       "Port to listen on (default 10052, the agent's port; 0 picks a free one, shown by serve and --verbose)."},
      {"--wait", "S", kAgentCommands, seconds(o.waitSeconds),
       "Seconds to wait for the agent to connect (default 120)."},
      {"--timeout", "S", kAgentCommands, seconds(o.timeoutSeconds), "Seconds to wait for each answer (default 60)."},
      {"--verbose", "", kAgentCommands, flag(o.verbose), "Log connections, registrations and every message sent."},
      {"--log-file", "FILE", kLoggingCommands, utf8Only(nonEmptyText(o.logFile, "a file")),
       "Append every log line to FILE as well (created when missing; a FILE that cannot be opened for appending "
       "ends the command with exit code 2). Log lines start with the local time, such as "
       "2027-01-02T14:05:09.123+08:00; a problem's line then says warning: or error:."},
      {"--resume", "", {"search"}, flag(o.resume),
       "Go on with the job in DIR: pages saved there (as its manifest lists them) are kept and never asked for "
       "again; the next page is asked for by the \"下一页\" link of the last one saved, and their items are "
       "extracted again from their files. URL must be the job's search URL.",
       search},
      {"--force", "", {"search"}, flag(o.force),
       "Remove the files an earlier job wrote into DIR (pages, extras, manifests, items files, report) before "
       "starting; other files in DIR are left alone.",
       search},
      {"--pace", "MS[:JITTER]", {"search"}, pace(o.paceMs, o.paceJitterMs),
       "Wait at least MS milliseconds between two page tasks, plus a random 0..JITTER (default: no wait beyond "
       "the link's own gap of one second).",
       search},
      {"--wall-slowdown", "S", {"search"}, seconds(o.wallSlowdownSeconds),
       "Seconds the pace stays doubled after a verification page (default 3600): the gap between two "
       "page tasks is twice the pace, or twice the last page's answer time when that is longer.",
       search},
      {"--no-login-check", "", {"search"}, flag(o.loginCheck, false), "Skip the login check before the first page.",
       search},
      {"--login-url", "URL", {"search"}, taskUrl(o.loginUrl),
       "Page for the login check (default: the root page of the search URL's site).", search},
      {"--wall-timeout", "S", {"search"}, seconds(o.wallTimeoutSeconds),
       "Seconds a verification page may stand, from its first answer, before the job ends with exit code 9 "
       "(default 600).",
       search},
      {"--snapshots", "DIR", {"search"}, nonEmptyText(o.snapshotDir, "the agent's snapshot directory"),
       "The agent's --snapshots folder: the message about a verification page names DIR/main.png, where it shows.",
       search},
      {"--progress", "S", {"search"}, seconds(o.progressSeconds),
       "Seconds between two progress lines (default 60; 0 for none): the pages saved of those asked for, the "
       "pages per minute of this run and an estimate of the time left, printed with the page that makes one due; "
       "while a verification page stands, what the job waits for and for how long.",
       search},

      // The farm.
      {"--db", "URL", {"farm"}, connectionString(f.db),
       "The farm's database: a libpq connection string or URI, such as 'host=db.example dbname=farm user=farm' "
       "or 'postgresql://farm@db.example/farm', without a password (libpq reads PGPASSWORD or ~/.pgpass)."},
      {"--url", "SEARCH_URL", {"farm add"}, taskUrl(f.url), "Page 1 of the job's listing.", "Options of add"},
      {"--pages", "N", {"farm add"}, wholeNumber(f.pages, 1, 100000), "Pages 1..N (up to 100000).",
       "Options of add"},
      {"--account", "NAME", {"farm add"}, name(f.account),
       "Only that account's worker may take the job (default: any).", "Options of add"},
      {"--priority", "P", {"farm add"}, priority(f.priority), "Higher goes first (default 0).", "Options of add"},
      {"--account", "NAME", {"farm work"}, name(f.account), "The account whose login the agent's browser holds.",
       work},
      {"--verbose", "", {"farm work"}, flag(f.verbose), "Log the link to the agent and every queue step.", work},
      {"--port", "P", {"farm work"}, wholeNumber(f.port, 0, 65535),
       "Port the agent connects to (default 10052; 0 picks a free one).", work},
      {"--name", "NAME", {"farm work"}, name(f.name), "The worker's name in status (default ACCOUNT@HOST:PID); refused while a worker of that name runs.",
       work},
      {"--timeout", "S", {"farm work"}, seconds(f.timeoutSeconds),
       "Seconds to wait for each answer of the agent (60).", work},
      {"--lease", "S", {"farm work"}, seconds(f.leaseSeconds),
       "Seconds a job stays leased without news from its worker (30); renewed while the worker works.", work},
      {"--max-attempts", "N", {"farm work"}, wholeNumber(f.maxAttempts, 1, 1000),
       "Failed tries of a page before its job is dead (5).", work},
      {"--retry-delay", "S", {"farm work"}, seconds(f.retryDelaySeconds),
       "Back-off after a first failure, doubled after each further one, at most 10 minutes (10).", work},
      {"--idle-poll", "S", {"farm work"}, seconds(f.idlePollSeconds),
       "Longest pause between looks at the queue when no notification comes (10).", work},
      {"--login-check", "S", {"farm work"}, seconds(f.loginCheckSeconds),
       "Seconds between login checks while logged out (60).", work},
      {"--wall-timeout", "S", {"farm work"}, seconds(f.wallTimeoutSeconds),
       "Seconds a verification page may stand before the job goes back to the queue (600).", work},
      {"--pace", "MS[:JITTER]", {"farm work"}, pace(f.paceMs, f.paceJitterMs),
       "Wait at least MS milliseconds between two page tasks, plus a random 0..JITTER (default: no wait).", work},
      {"--wall-slowdown", "S", {"farm work"}, seconds(f.wallSlowdownSeconds),
       "Seconds the account's pace stays doubled after a verification page (3600), also for the "
       "account's other workers; status shows it.",
       work},
      {"--snapshots", "DIR", {"farm work"}, nonEmptyText(f.snapshotDir, "the agent's snapshot directory"),
       "The agent's --snapshots folder: the message about a verification page names DIR/main.png.", work},
      {"--rules", "FILE", {"farm work", "farm export"}, nonEmptyText(f.rulesFile, "a file"),
       "Where the items are on a page, as for \"search\" (default: the built-in rules).", work},
      {"--job", "ID", {"farm export"}, jobId(f.job), "The job to export.", "Options of export"},
      {"--state", "S", {"farm jobs"}, jobState(f.state), "Only jobs in state S: pending, leased, done or dead.",
       "Options of jobs"},
      {"--account", "A", {"farm jobs"}, name(f.account), "Only the jobs of account A.", "Options of jobs"},
      {"--yes", "", {"farm remove"}, flag(f.yes), "Delete the job indeed.", "Options of remove"},
      {"--json", "", {"farm status"}, flag(f.json),
       "Print the farm's overview as one JSON document (the dashboard's /api/overview; see the README).",
       "Options of status"},
      {"--watch", "[S]", {"farm status"}, seconds(f.watchSeconds),
       "Show the status again every S seconds (2) until Ctrl-C, which ends it with 0: drawn over the last one on a "
       "terminal, after a blank line in a file or a pipe. A database that goes away ends it with exit code 10.",
       "Options of status", "2"},
      {"--out", "DIR", {"farm export"}, utf8Only(nonEmptyText(f.outDir, "a directory")),
       "The folder to write; one that holds an earlier job's files is refused unless --force.", "Options of export"},
      {"--force", "", {"farm export"}, flag(f.force),
       "Remove the files an earlier job wrote into DIR (pages, extras, manifests, items files, report) first; other "
       "files in DIR are left alone.",
       "Options of export"},
      {"--older-than", "AGE", {"farm prune"}, age(f.olderThanSeconds),
       "Prune jobs finished longer ago than AGE: 90d, 12h, 30min, 2w or 45s.", "Options of prune"},
      {"--keep-items", "", {"farm prune"}, flag(f.keepItems),
       "Keep the pages' rows and their items; remove only the HTML, most of the space.", "Options of prune"},
      {"--dry-run", "", {"farm prune"}, flag(f.dryRun), "Say what would go; change nothing.", "Options of prune"},
      {"--listen", "HOST:PORT", {"farm dashboard"}, nonEmptyText(f.listen, "HOST:PORT"),
       "Where to listen (127.0.0.1:8080; port 0 takes a free one).", "Options of dashboard"},
      {"--token-file", "FILE", {"farm dashboard"}, nonEmptyText(f.tokenFile, "a file"),
       "A file whose first line is the token a browser must give (a login form, or an Authorization: Bearer "
       "header); needed to listen on any other address than 127.0.0.1.", "Options of dashboard"},
  };
  farm::addWatchRows(program, f.watch);
  program.options.push_back({"--verbose", "", {"farm watch add"}, flag(f.verbose),
                             "Say when the watch's first run is due.", "Options of watch add"});
  return program;
}

base::cli::Outcome parseCommandLine(const std::vector<std::string>& args, ControllerOptions& options) {
  options = ControllerOptions{};
  base::cli::Outcome outcome = base::cli::parse(controllerProgram(options), args);
  if (outcome.kind == base::cli::Outcome::kRun) {
    if (outcome.command.rfind("farm ", 0) == 0) {
      options.command = Command::kFarm;
      options.farm.command = static_cast<FarmCommand>(outcome.commandId);
    } else {
      options.command = static_cast<Command>(outcome.commandId);
    }
  }
  return outcome;
}

}  // namespace controller
