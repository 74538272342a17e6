// The version every program shows with --version.
#pragma once

#include <string>

namespace base::cli {

// "1.0.0 (git 1a2b3c4)": the project's version and the commit it was
// configured from ("unknown" outside a git checkout).
std::string programVersion();

}  // namespace base::cli
