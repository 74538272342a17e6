// LoginWindow: opens the marketplace's member login page, presses the
// quick-login button when there is one, reports the login state in the main
// window's status bar and closes itself.
#pragma once

#include "agent/program_values.h"
#include "host/gui_host.h"

namespace agent {

// The login window's form: the browser inside a shape box, placed so that
// only the part of the page from 785,230 to 1129,586 shows.
host::WindowForm loginWindowForm();

// GUI thread. Each opening runs the whole sequence once.
class LoginWindow {
 public:
  explicit LoginWindow(AgentContext& context) : context_(context) {}

  // Opens the window modally; returns once it is gone (it closed itself, the
  // user closed it, or the program ended). `mainWindow` receives the report
  // and must stay alive meanwhile (it is disabled while this one is open).
  void open(host::Window& mainWindow);

 private:
  // Every step stops when its window was closed meanwhile: it touches no
  // control of a destroyed window.
  void created(host::Window& window);
  void waitForLoginPage(host::Window& window);
  void pressQuickLogin(host::Window& window);
  void waitAfterClick(host::Window& window);
  void report(host::Window& window, host::Window& mainWindow);
  void bindDriver(host::Window& window);

  AgentContext& context_;
};

}  // namespace agent
