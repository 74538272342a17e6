// The login-state task (A0010), and the page wait and body read that the
// other tasks and the login window use too.
#pragma once

#include <string>
#include <string_view>

#include "agent/program_values.h"
#include "host/gui_host.h"

namespace agent {

// The longest waitForComplete waits, in milliseconds of the host's tick count.
inline constexpr int kPageWaitLimitMs = 60000;

// Pumps events until the window's browser has been read as complete (ready
// state 4) twice, not necessarily in a row. Also returns when the wait limit
// has passed, the window was destroyed or the program ended; callers read
// the ready state once more and go on only when it is 4.
void waitForComplete(host::GuiHost& host, host::Window& window, std::string_view browser);

// The ready state of the window's browser; 0 when it has none (destroyed).
int readyStateOf(host::Window& window, std::string_view browser);

// The "innerHTML" of the document's "body"; "" on any failure. The body
// holder is released before returning.
std::string readBodyHtml(const host::ObjectHolder& document);

// Opens the task's page in the main browser and, 1000 ms later, answers
// whether the page is logged in. Handlers run on the GUI thread.
class LoginStateTask {
 public:
  explicit LoginStateTask(AgentContext& context) : context_(context) {}

  // Dispatch of an A0010 task (the address was checked by the caller).
  void begin(host::Window& mainWindow, std::string_view url);
  // Handler of the login-state timer.
  void checkLoginState(host::Window& mainWindow);

 private:
  AgentContext& context_;
};

}  // namespace agent
