// "farm status --watch": the status again every few seconds until Ctrl-C.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "controller/status/status.h"

namespace controller::farm {

struct StatusWatchSettings {
  std::chrono::milliseconds every{2000};
  // Clear the screen before each round (a terminal), or else set the rounds
  // apart by a blank line (a file or a pipe).
  bool redrawInPlace = false;
  int signalFd = -1;  // readable when the watch is to end; -1 for none
};

// Writes one round of the status into its argument; fails with the reason
// when the database failed (the caller may connect again and say so).
using StatusRound = std::function<Status(std::ostream& out)>;

// Shows `round` every `every` until a signal arrives on `signalFd` (ok), or
// until a round fails even after `reconnect` (that failure). Each round is
// read whole before it is shown, so that a failure leaves the last full
// status on the screen.
Status watchStatus(const StatusWatchSettings& settings, const StatusRound& round,
                   const std::function<Status()>& reconnect, std::ostream& out);

}  // namespace controller::farm
