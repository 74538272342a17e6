// The controller's command line: its commands, the farm's among them, and
// their options as one table (controllerProgram), parsed on CLI11.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/command_line/command_table.h"
#include "controller/farm/farm_options.h"

namespace controller {

enum class Command { kLoginState, kSearch, kServe, kExtract, kReport, kFarm };

struct ControllerOptions {
  Command command = Command::kLoginState;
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
  double wallSlowdownSeconds = 3600;  // search: how long the pace stays doubled after one
  std::string snapshotDir;   // search: the agent's --snapshots folder, to name in messages
  double progressSeconds = 60;  // search: between two progress lines; 0 for none
  std::string logFile;       // every command: where the log lines go as well; "" for nowhere
  std::string rulesFile;  // search, extract; "": the built-in rules
  std::string jobDir;     // extract, report: a search job's --out folder
  farm::FarmOptions farm;  // command kFarm: which farm command, with its options
};

// The commands and options, their rows writing into `options`.
base::cli::Program controllerProgram(ControllerOptions& options);

// Parses the arguments after the program name into `options`, the chosen
// command included.
base::cli::Outcome parseCommandLine(const std::vector<std::string>& args, ControllerOptions& options);

}  // namespace controller
