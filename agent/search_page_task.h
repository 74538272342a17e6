// The search-page task (A0020): reaches page N of a listing by clicking
// "下一页" (click mode) or, failing that, by reopening the task address after
// a pause (refresh mode), and answers with the page's body HTML.
#pragma once

#include <string>
#include <string_view>

#include "agent/login_state_task.h"
#include "agent/program_values.h"
#include "host/gui_host.h"

namespace agent {

// Handlers run on the GUI thread and pump events while they wait, so a new
// task can replace targetPage and taskUrl in the middle of one; they read
// both where they use them.
class SearchPageTask {
 public:
  explicit SearchPageTask(AgentContext& context) : context_(context) {}

  // Dispatch of an A0020 task (the address was checked by the caller).
  void begin(host::Window& mainWindow, std::string_view url, std::string_view page);
  // Handler of the next-page timer: one click on the next-page link.
  void clickNextPage(host::Window& mainWindow);
  // Handler of the page-check timer.
  void checkPage(host::Window& mainWindow);
  // Handler of the refresh timer: one refresh-mode attempt.
  void refreshAttempt(host::Window& mainWindow);

 private:
  // Reads the main browser's page into `html` (see readPage). True when it
  // was read; otherwise logs why not, once for a run of the same failure.
  bool readNoted(host::Window& mainWindow, std::string& html);

  AgentContext& context_;
  std::string loggedFailure_;  // the failure logged last, "" after a read
};

}  // namespace agent
