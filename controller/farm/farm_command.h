// "controller farm ...": the farm's commands.
#pragma once

#include <ostream>

#include "controller/farm/farm_options.h"

namespace controller::farm {

// Runs the farm command `options` name (as the command line read them);
// returns the exit code. Results and progress go to `out`, errors to `err`
// (main hands in standard output and standard error).
int runFarm(const FarmOptions& options, std::ostream& out, std::ostream& err);

}  // namespace controller::farm
