// The agent's program entry on any host.
#pragma once

#include "agent/settings.h"
#include "host/gui_host.h"

namespace agent {

// Creates the program-wide values, registers endOfProgram, opens MainWindow
// (whose creation handler runs the start-up sequence) and runs the host's
// event loop until the program ends. Returns the exit code.
int runProgram(host::GuiHost& host, const AgentSettings& settings);

}  // namespace agent
