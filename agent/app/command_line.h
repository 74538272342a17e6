// The agent program's command line.
#pragma once

#include <string>
#include <vector>

#include "agent/settings.h"
#include "host/chromium/browser_identity.h"

namespace agent::app {

struct CommandLine {
  AgentSettings settings;
  std::string browserExecutable;  // "" : looked up on PATH
  std::string profileDirectory;   // never empty after a successful parse
  host::chromium::BrowserIdentity identity;  // the user agent and languages pages see
  std::string snapshotDirectory;  // "" : no snapshots of the browser views
  bool help = false;
};

// Parses the arguments after the program name into `commandLine`. Options
// take their value as the next argument or after "=". Origins must be http or
// https URLs with a host and nothing after it but an optional "/". False,
// with `error` set (when not null), when the command line is not usable.
bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine, std::string* error);

// The --help text.
std::string usageText();

// <data home>/marketplace-agent/profile, where the data home is
// $XDG_DATA_HOME, else ~/.local/share.
std::string defaultProfileDirectory();

}  // namespace agent::app
