// The rows of the controller's command table for the watches' commands
// (farm watch ..., farm channel ..., farm history, farm notify), writing
// into one WatchOptions.
#pragma once

#include "base/command_line/command_table.h"
#include "controller/farm/watch/watch_options.h"

namespace controller::farm {

void addWatchRows(base::cli::Program& program, WatchOptions& options);

}  // namespace controller::farm
