// AgentProgram: the program-wide values and the parts of the agent, wired
// together; runProgram is its start followed by the host's event loop.
#pragma once

#include <memory>

#include "agent/controller_link.h"
#include "agent/login_state_task.h"
#include "agent/login_window.h"
#include "agent/main_window.h"
#include "agent/program_values.h"
#include "agent/search_page_task.h"
#include "agent/settings.h"
#include "host/gui_host.h"

namespace agent {

// Borrows the host, which must outlive the program; not copyable or movable
// (the windows' handlers refer to it). GUI thread.
class AgentProgram {
 public:
  AgentProgram(host::GuiHost& host, AgentSettings settings);
  AgentProgram(const AgentProgram&) = delete;
  AgentProgram& operator=(const AgentProgram&) = delete;

  // Program entry up to the event loop: creates the values (pageDriver
  // first), registers endOfProgram and loads MainWindow, whose creation
  // handler runs the start-up sequence.
  void start();

  ProgramValues& values() { return context_.values; }
  // The main window once loadWindow has returned; null before.
  const std::shared_ptr<host::Window>& mainWindow() const { return mainWindow_; }

 private:
  // Releases the program-wide values in their fixed order.
  void endOfProgram();

  AgentContext context_;
  LoginStateTask loginState_;
  SearchPageTask searchPage_;
  ControllerLink link_;
  LoginWindow loginWindow_;
  MainWindow mainWindowParts_;
  std::shared_ptr<host::Window> mainWindow_;
};

// Creates the program-wide values, registers endOfProgram, opens MainWindow
// (whose creation handler runs the start-up sequence) and runs the host's
// event loop until the program ends. Returns the exit code.
int runProgram(host::GuiHost& host, const AgentSettings& settings);

}  // namespace agent
