// "controller farm ...": the farm's commands.
#pragma once

#include <string>
#include <vector>

namespace controller::farm {

// Runs the farm command the arguments after "farm" name; returns the exit
// code. Results go to standard output, errors to standard error.
int runFarm(const std::vector<std::string>& args);

}  // namespace controller::farm
