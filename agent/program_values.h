// The program-wide values and the context every part of the agent shares.
#pragma once

#include <memory>
#include <string>

#include "agent/settings.h"
#include "host/automation.h"
#include "host/gui_host.h"
#include "page/page_driver.h"

namespace agent {

// Created at program entry, released by endOfProgram. Shared values are read
// where they are used, never captured: a task dispatched inside a wait may
// replace them.
struct ProgramValues {
  std::unique_ptr<page::PageDriver> pageDriver;
  host::ObjectHolder mainDocument;   // main browser's document, as last read by a task
  host::ObjectHolder loginDocument;  // login browser's document
  host::ObjectHolder scriptWindow;   // window object of script evaluation
  std::string targetPage;            // page field of the last A0020 task
  std::string taskUrl;               // URL field of the last A0020 task
  std::string lastPageHtml;          // body HTML of the last refresh attempt
  int pollCount = 0;                 // polls since the controller last sent data
  int pageCheckCount = 0;            // page checks run since start-up

  // A page driver call can dispatch events, and an event can end the program.
  // While calls are on the stack, endOfProgram parks the driver here and the
  // last call to return destroys it.
  int pageDriverCalls = 0;
  std::unique_ptr<page::PageDriver> retiredPageDriver;
};

struct AgentContext {
  host::GuiHost& host;
  AgentSettings settings;
  ProgramValues values;

  // True once the program has ended; handlers stop after every wait then.
  bool ended() const { return host.hasExited(); }
};

// Access to pageDriver for the span of a few calls. Empty (false) after the
// program's end; otherwise the driver stays alive until the access ends.
class PageDriverAccess {
 public:
  explicit PageDriverAccess(ProgramValues& values) : values_(values), driver_(values.pageDriver.get()) {
    if (driver_) ++values_.pageDriverCalls;
  }
  ~PageDriverAccess() {
    if (driver_ && --values_.pageDriverCalls == 0) values_.retiredPageDriver.reset();
  }
  PageDriverAccess(const PageDriverAccess&) = delete;
  PageDriverAccess& operator=(const PageDriverAccess&) = delete;

  explicit operator bool() const { return driver_ != nullptr; }
  page::PageDriver* operator->() const { return driver_; }

 private:
  ProgramValues& values_;
  page::PageDriver* driver_;
};

}  // namespace agent
