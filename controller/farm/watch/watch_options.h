// The command lines of "controller farm watch|channel|history|notify ...".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "controller/status/status.h"

namespace controller::farm {

// In the order of FarmCommand's watch commands.
enum class WatchCommand {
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

struct WatchOptions {
  WatchCommand command = WatchCommand::kWatchList;
  std::string db;
  // watch add
  std::string url;
  int pages = 0;
  long long everySeconds = 0;
  long long jitterSeconds = 0;
  std::string hoursFrom, hoursTo;  // "HH:MM"; both "" without --hours
  std::string tz;                  // "" for the machine's zone
  std::optional<std::string> account;
  int priority = 0;
  std::string name;  // watch add: its name; channel add/remove: the channel's
  std::string alerts;     // canonical alert rules text ("" for the default kinds)
  std::string minChange;  // "5%", "10" or ""
  int goneAfter = 2;
  bool alertFirstRun = false;
  std::vector<std::string> notify;  // channel names
  // show, pause, resume, remove; history
  long long watch = 0;
  bool purge = false;
  // channel add
  std::string kind, target, secretFile, secretEnv, mailFrom, mailTo;
  int maxItems = 20;
  // history
  std::optional<std::string> item;
  std::string format = "text";  // text, csv, jsonl
  // notify
  int maxAttempts = 5;
  double leaseSeconds = 120;  // how long a message in flight stays with its sender
  bool follow = false;
  bool verbose = false;
};

// What no single option can check: --jitter shorter than --every, a
// channel's target for its kind, the needed options of a command. Fails
// (kUsage) with a one-line reason.
Status checkWatchOptions(const WatchOptions& options);

// "30m", "6h", "1d", "45s" (also "1h30m"): seconds. False on anything else.
bool parseDuration(const std::string& text, long long& seconds);

// The machine's time zone as a name of the zone database ("Europe/Berlin"),
// "UTC" when it cannot be told.
std::string machineTimeZone();

// --alerts in its canonical form; fails (kUsage) with a reason.
StatusOr<std::string> canonicalAlerts(const std::string& text);
// Readers of the values the watch commands take, each false on a fault.
bool parseHours(const std::string& text, std::string& from, std::string& to);
bool isZoneName(const std::string& text);
bool isChannelName(const std::string& text);
bool parseChannelList(const std::string& text, std::vector<std::string>& names);

}  // namespace controller::farm
