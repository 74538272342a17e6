// "controller farm ...": the farm's commands.
#pragma once

#include <ostream>

#include "controller/farm/farm_options.h"
#include "controller/status/status.h"

namespace controller::farm {

// Runs the farm command `options` name (as the command line read them).
// Results go to `out`, progress and warnings to `err` (main hands in
// standard output and standard error); the failure is returned.
Status runFarm(const FarmOptions& options, std::ostream& out, std::ostream& err);

}  // namespace controller::farm
