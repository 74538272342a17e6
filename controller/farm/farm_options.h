// What a "controller farm ..." command was asked to do; the controller's
// command line (controller/command_line.cpp) fills it in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "controller/farm/watch/watch_options.h"

namespace controller::farm {

enum class FarmCommand {
  kInit,
  kAdd,
  kWork,
  kStatus,
  kExport,
  kPrune,
  kDashboard,
  kJobs,
  kCancel,
  kRetry,
  kRemove,
  // The watches' commands: their options are in FarmOptions::watch.
  kWatchAdd,
  kWatchList,
  kWatchShow,
  kWatchPause,
  kWatchResume,
  kWatchRemove,
  kChannelAdd,
  kChannelList,
  kChannelRemove,
  kHistory,
  kNotify,
};

struct FarmOptions {
  FarmCommand command = FarmCommand::kInit;
  std::string db;  // libpq connection string or URI, without a password
  bool verbose = false;
  // add
  std::string url;  // UTF-8, passes checkTaskUrl
  int pages = 0;
  std::optional<std::string> account;  // also work's (required there)
  int priority = 0;
  // work
  uint16_t port = 10052;
  std::string name;            // worker name; "" for <account>@<host>:<pid>
  double timeoutSeconds = 60;  // per answer of the agent
  double leaseSeconds = 30;
  int maxAttempts = 5;
  double retryDelaySeconds = 10;
  double idlePollSeconds = 10;    // longest pause between looks at the queue
  double loginCheckSeconds = 60;  // between login checks while logged out
  double wallTimeoutSeconds = 600;  // how long a verification page may stand
  double wallSlowdownSeconds = 3600;  // how long the account's pace stays doubled after one
  int paceMs = 0;                     // at least this between two page tasks...
  int paceJitterMs = 0;               // ...plus a random 0..this
  std::string snapshotDir;          // the agent's --snapshots folder, told with a verification page
  std::string rulesFile;  // work, export: where the items are; "" for the built-in rules
  // export
  long long job = 0;
  std::string outDir;
  bool force = false;  // replace the files of an earlier job in outDir
  // jobs: filters (account above); cancel, retry, remove: the job in `job`
  std::optional<std::string> state;
  bool yes = false;  // remove: confirmed
  bool json = false;  // status: the overview document instead of text
  double watchSeconds = 0;  // status: again every this many seconds until Ctrl-C; 0 for once
  // watch, channel, history, notify (db and verbose above count for them too)
  WatchOptions watch;
  // prune
  long long olderThanSeconds = -1;
  bool keepItems = false;
  bool dryRun = false;
  // dashboard
  std::string listen = "127.0.0.1:8080";
  std::string tokenFile;  // "" for none
};

}  // namespace controller::farm
