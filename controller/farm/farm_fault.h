// The farm's commands tell their faults as "controller farm: ...".
#pragma once

#include <string>

#include "controller/status/status.h"

namespace controller::farm {

inline Status farmFault(StatusKind kind, const std::string& text) { return {kind, "controller farm: " + text}; }
// A failure of a layer below, told as the farm's.
inline Status farmFault(const Status& status) { return status.prefixed("controller farm: "); }

}  // namespace controller::farm
