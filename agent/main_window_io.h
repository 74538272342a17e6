// The two outputs every part of the agent uses: the controller connection and
// the result box of the main window.
#pragma once

#include <string_view>

#include "host/gui_host.h"

namespace agent {

// One clientSend through the main window's client; the result is not looked
// at (a send on a closed connection is lost).
void sendToController(host::Window& mainWindow, std::string_view message);

// Appends the text to the result box, the program's only log.
void appendToLog(host::Window& mainWindow, std::string_view text);

}  // namespace agent
