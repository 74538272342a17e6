// "farm dashboard": checks the address and the token file, serves the
// dashboard and prints its address, until SIGINT or SIGTERM.
#pragma once

#include <ostream>

#include "controller/farm/farm_options.h"
#include "controller/status/status.h"

namespace controller::farm {

Status runDashboard(const FarmOptions& options, std::ostream& out);

}  // namespace controller::farm
