/*
 * Wires the parts to one shared context, opens the main window and releases the shared values at
 * the end. start() has to run before the event loop, since it registers endOfProgram() with the
 * host and creates the page driver that the windows use.
 */
#include "agent/agent_program.h"

namespace agent {

// Members are built in the order the class declares them, so context_ has to stay first and the
// tasks before link_, which takes references to them.
AgentProgram::AgentProgram(host::GuiHost& host, AgentSettings settings)
    : context_{host, std::move(settings), {}},
      loginState_(context_),
      searchPage_(context_),
      link_(context_, loginState_, searchPage_),
      loginWindow_(context_),
      mainWindowParts_(context_, {link_, loginState_, searchPage_, loginWindow_}) {}

void AgentProgram::start() {
  ProgramValues& values = context_.values;
  values.pageDriver = std::make_unique<page::PageDriver>(context_.host);
  values.mainDocument.clear();
  values.loginDocument.clear();
  values.scriptWindow.clear();
  // Script evaluation keeps the window it ran on in the program's own holder.
  values.pageDriver->setScriptWindow(values.scriptWindow);
  context_.host.setEndOfProgram([this] { endOfProgram(); });
  mainWindow_ = mainWindowParts_.open();
}

void AgentProgram::endOfProgram() {
  ProgramValues& values = context_.values;
  // With pageDriverCalls at 1, a reset here would destroy the driver underneath a running call.
  if (values.pageDriverCalls > 0)
    values.retiredPageDriver = std::move(values.pageDriver);  // destroyed when its last call returns
  else
    values.pageDriver.reset();
  values.mainDocument.clear();
  values.targetPage.clear();
  values.taskUrl.clear();
  values.loginDocument.clear();
  values.lastPageHtml.clear();
  values.scriptWindow.clear();
}

int runProgram(host::GuiHost& host, const AgentSettings& settings) {
  AgentProgram program(host, settings);
  program.start();
  return host.runEventLoop();
}

}  // namespace agent
