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
// state 4) twice, not necessarily in a row; while it is not complete, it
// sleeps until the next event instead of reading it again and again. Also returns when the wait limit
// has passed, the window was destroyed or the program ended; callers read
// the ready state once more and go on only when it is 4.
void waitForComplete(host::GuiHost& host, host::Window& window, std::string_view browser);

// The ready state of the window's browser; 0 when it has none (destroyed).
int readyStateOf(host::Window& window, std::string_view browser);

// Puts the browser's current document into `document` and its body's
// "innerHTML" into `html` (the body holder is released before returning).
// False, with `error` set to a line for the log (when not null), when there
// is no page to read: the last navigation failed or committed no document
// (the line then carries the browser's error text), or the read failed: an
// empty body holder or an outcome other than success (a page whose script
// keeps the renderer busy past the call deadline, a page that went away).
// Such a page is not one that lacks a text: callers treat it as a page that
// is not complete.
bool readPage(host::BrowserControl& browser, host::ObjectHolder& document, std::string& html, std::string* error);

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
