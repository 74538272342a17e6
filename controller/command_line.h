// The controller's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace controller {

enum class Command { kHelp, kLoginState, kSearch, kServe, kExtract, kReport };

struct ControllerOptions {
  Command command = Command::kHelp;
  uint16_t port = 10052;
  double waitSeconds = 120;    // for the agent's first connection
  double timeoutSeconds = 60;  // per answer (the login state, each page)
  bool verbose = false;
  std::string url;     // UTF-8, as typed
  int pages = 0;       // search
  std::string outDir;  // search
  bool resume = false;       // search: go on with the job in outDir
  bool force = false;        // search: remove an earlier job's files from outDir first
  bool loginCheck = true;    // search: ask A0010 before the first page
  std::string loginUrl;      // search: the page of that check; "" for the search URL's site root
  int paceMs = 0;            // search: at least this much between two page tasks
  int paceJitterMs = 0;      // search: plus a random 0..this
  double wallTimeoutSeconds = 600;  // search: how long a verification page may stand
  std::string snapshotDir;   // search: the agent's --snapshots folder, to name in messages
  std::string rulesFile;  // search, extract; "": the built-in rules
  std::string jobDir;     // extract, report: a search job's --out folder
};

// Parses the arguments after the program name. False with a one-line reason
// in `error` when they are not usable.
bool parseCommandLine(const std::vector<std::string>& args, ControllerOptions& options, std::string* error);

// An option's number of seconds: above 0, at most a week. False otherwise.
bool parseSeconds(const std::string& text, double& value);

// The --help text, exit codes included.
std::string usageText();

}  // namespace controller
