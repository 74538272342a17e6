// "controller farm ...": the farm's commands.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace controller::farm {

// Runs the farm command the arguments after "farm" name; returns the exit
// code. Results and progress go to `out`, errors to `err` (main hands in
// standard output and standard error).
int runFarm(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace controller::farm
