/*
 * Finds the client and the result box by name on each call; a message is dropped when the window
 * has no client.
 */
#include "agent/main_window_io.h"

#include "agent/control_names.h"

namespace agent {

void sendToController(host::Window& mainWindow, std::string_view message) {
  if (host::TcpClient* client = mainWindow.tcpClient(main_window::kClient)) client->clientSend(message);
}

void appendToLog(host::Window& mainWindow, std::string_view text) {
  mainWindow.appendText(main_window::kResultBox, text);
}

}  // namespace agent
