// The controller's exit: a Status as its exit code, its message told.
#pragma once

#include <ostream>

#include "controller/status/status.h"

namespace controller {

// The exit code of exit_codes.h for `kind`.
int exitCodeOf(StatusKind kind);

// Writes the message of a failed `status` on `err`, its first line after
// "error: " (but for an interruption), and returns its exit code (0 when
// ok). main calls it once, at its end.
int exitWith(const Status& status, std::ostream& err);

}  // namespace controller
