// MainWindow: its form, the start-up sequence in its creation handler, the
// manual controls, and the routing of its timers and client to the link and
// the tasks.
#pragma once

#include <memory>

#include "agent/controller_link.h"
#include "agent/login_state_task.h"
#include "agent/login_window.h"
#include "agent/program_values.h"
#include "agent/search_page_task.h"
#include "host/gui_host.h"

namespace agent {

host::WindowForm mainWindowForm();

// GUI thread. The parts are borrowed and must outlive the window.
class MainWindow {
 public:
  struct Parts {
    ControllerLink& link;
    LoginStateTask& loginState;
    SearchPageTask& searchPage;
    LoginWindow& loginWindow;
  };

  MainWindow(AgentContext& context, Parts parts) : context_(context), parts_(parts) {}

  // loadWindow, not modal; the creation handler (the start-up sequence) runs
  // before it returns.
  std::shared_ptr<host::Window> open();

 private:
  void startUp(host::Window& window);
  void clicked(host::Window& window, std::string_view button);
  void timer(host::Window& window, std::string_view timer);

  AgentContext& context_;
  Parts parts_;
};

}  // namespace agent
