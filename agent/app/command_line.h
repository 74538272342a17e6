// The agent program's command line.
#pragma once

#include <string>
#include <vector>

#include "agent/settings.h"
#include "base/command_line/command_table.h"
#include "host/chromium/browser_identity.h"

namespace agent::app {

struct CommandLine {
  AgentSettings settings;
  std::string browserExecutable;  // "" : looked up on PATH
  std::string profileDirectory;   // never empty after a successful parse
  host::chromium::BrowserIdentity identity;  // the user agent, languages and time zone pages see
  std::string snapshotDirectory;  // "" : no snapshots of the browser views
  bool selfCheck = false;         // check what pages see, print it and end
  bool json = false;              // the self-check's lines as JSON
};

// The agent's options as a command table, its rows writing into `commandLine`.
base::cli::Program agentProgram(CommandLine& commandLine);

// Parses the arguments after the program name into `commandLine`. Options
// take their value as the next argument or after "=". Origins must be http or
// https URLs with a host and nothing after it but an optional "/"; --json
// goes with --self-check only.
base::cli::Outcome parseCommandLine(const std::vector<std::string>& arguments, CommandLine& commandLine);

// <data home>/marketplace-agent/profile, where the data home is
// $XDG_DATA_HOME, else ~/.local/share.
std::string defaultProfileDirectory();
// Where the browser's own user agent is kept once asked
// ($XDG_CACHE_HOME/marketplace-agent/browser-user-agent.json, ~/.cache by
// default), so that later starts need no probe browser.
std::string ownUserAgentCacheFile();

}  // namespace agent::app
