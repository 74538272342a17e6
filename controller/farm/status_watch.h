// "farm status --watch": the status again every few seconds until Ctrl-C.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace controller::farm {

struct StatusWatchSettings {
  std::chrono::milliseconds every{2000};
  // Clear the screen before each round (a terminal), or else set the rounds
  // apart by a blank line (a file or a pipe).
  bool redrawInPlace = false;
  int signalFd = -1;  // readable when the watch is to end; -1 for none
};

// Writes one round of the status into its argument; false with the reason
// when the database failed (the caller may connect again and say so).
using StatusRound = std::function<bool(std::ostream& out, std::string* error)>;

// Shows `round` every `every` until a signal arrives on `signalFd` (true),
// or until a round fails even after `reconnect` (false, with the reason in
// `error`). Each round is read whole before it is shown, so that a failure
// leaves the last full status on the screen.
bool watchStatus(const StatusWatchSettings& settings, const StatusRound& round,
                 const std::function<bool(std::string* error)>& reconnect, std::ostream& out, std::string* error);

}  // namespace controller::farm
