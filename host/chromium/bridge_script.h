// The page-side bridge script, embedded at build time.
#pragma once

#include <string_view>

namespace host::chromium {

// The expression whose value, in a page's main world, is the bridge object:
// bridge.js applied to the compatibility scripts of compat/*.js.
std::string_view bridgeInstallExpression();

}  // namespace host::chromium
