// The controller link: first connection and registration, reconnection,
// polling every 200 ms with at most 50 unanswered polls, and the dispatch of
// every received message.
#pragma once

#include "agent/login_state_task.h"
#include "agent/program_values.h"
#include "agent/search_page_task.h"
#include "host/gui_host.h"

namespace agent {

inline constexpr int kLinkStepMs = 200;
inline constexpr int kPollLimit = 50;

// Driven by the main window's timers and its client's data arrival; GUI
// thread. The tasks are borrowed and must outlive the link.
class ControllerLink {
 public:
  ControllerLink(AgentContext& context, LoginStateTask& loginState, SearchPageTask& searchPage)
      : context_(context), loginState_(loginState), searchPage_(searchPage) {}

  // Handler of the first-connection timer: connect and register, once.
  void connectFirst(host::Window& mainWindow);
  // Handler of the reconnect timer: connect and poll, retried every 200 ms.
  void reconnect(host::Window& mainWindow);
  // Handler of the poll timer.
  void poll(host::Window& mainWindow);
  // Data arrival on the client: one batch is one message.
  void dataArrived(host::Window& mainWindow);

 private:
  bool connect(host::Window& mainWindow);
  void dispatch(host::Window& mainWindow, const std::vector<std::string>& fields);

  AgentContext& context_;
  LoginStateTask& loginState_;
  SearchPageTask& searchPage_;
};

}  // namespace agent
