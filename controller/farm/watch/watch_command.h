// "controller farm watch|channel|history|notify ...": the watches, their
// channels, their history and the sender of their notifications.
#pragma once

#include <ostream>

#include "controller/farm/watch/watch_options.h"
#include "controller/status/status.h"

namespace controller::farm {

// Runs one.
Status runWatchCommand(const WatchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace controller::farm
