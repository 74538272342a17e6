// The farm's commands tell their faults as "controller farm: ...".
#pragma once

#include <string>

#include "controller/status/status.h"

namespace controller::farm {

inline Status farmFault(StatusKind kind, const std::string& text) { return {kind, "controller farm: " + text}; }

}  // namespace controller::farm
