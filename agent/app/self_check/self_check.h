// agent --self-check: starts the browser as the agent would, opens the
// built-in check page in a view of the main window's size, reads it as the
// agent reads pages, loads it again, and says line by line whether every view
// a page has of the browser agrees.
#pragma once

#include <ostream>
#include <string>

#include "host/chromium/browser_identity.h"

namespace agent::app {

struct SelfCheckOptions {
  std::string browserExecutable;  // "" : looked up on PATH
  std::string profileDirectory;   // the agent's profile
  host::chromium::BrowserIdentity identity;
  std::string ownUserAgentCache;  // as the agent keeps it; "" : none
  int viewWidth = 0;   // the main window's browser view
  int viewHeight = 0;
  bool json = false;   // one JSON object instead of lines
  int stepTimeoutMs = 30000;  // bound on each load and report
};

// Writes the lines (or the JSON object) to `out` and what went wrong on the
// way to `err`. 0 when every line agrees (warnings allowed), 1 when a line
// differs or the check could not be made.
int runSelfCheck(const SelfCheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace agent::app
