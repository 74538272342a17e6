// SimWindow: a window of the simulated host, recorded as data.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/gui_host.h"
#include "host/sim/virtual_time_queue.h"
#include "host/sim/sim_browser.h"
#include "host/sim/sim_tcp.h"

namespace host::sim {

class SimHost;

// A window built from its form: every control is a registry window (a shape
// box's controls are its children; a browser control's rendering window is
// the browser's child), texts, captions and status parts are kept as data,
// timers run on the host's event queue. Owned by the SimHost, which keeps it
// until the host itself goes away; once destroyed, every operation does
// nothing and returns an empty value.
class SimWindow : public Window {
 public:
  SimWindow(SimHost& host, WindowForm form, WindowHandlers handlers);
  ~SimWindow() override;
  SimWindow(const SimWindow&) = delete;
  SimWindow& operator=(const SimWindow&) = delete;

  std::string_view name() const override { return form_.name; }
  bool isDestroyed() const override { return destroyed_; }
  WindowHandle handle() const override { return destroyed_ ? 0 : handle_; }
  WindowHandle controlHandle(std::string_view control) override;
  void setTimerPeriod(std::string_view timer, int ms) override;
  int timerPeriod(std::string_view timer) const override;
  std::string text(std::string_view control) const override;
  void setText(std::string_view control, std::string_view text) override;
  void appendText(std::string_view control, std::string_view text) override;
  void setStatusText(std::string_view bar, int part, std::string_view text) override;
  std::string statusText(std::string_view bar, int part) const override;
  void redrawControl(std::string_view control) override;
  BrowserControl* browser(std::string_view control) override;
  TcpClient* tcpClient(std::string_view name) override;
  bool isEnabled() const override { return !destroyed_ && enabled_; }

  // Test side. These keep working after the window is destroyed, so that
  // tests can look at what it last showed.
  const WindowForm& form() const { return form_; }
  // The browser control's simulation, null when there is no such control.
  SimBrowser* simBrowser(std::string_view control) const;
  // The user clicks a button: runs the click handler when the window is
  // live, shown and enabled. False when the click could not happen.
  bool click(std::string_view button);
  // The user types into an edit box (replaces its text).
  void type(std::string_view box, std::string_view text);
  int redrawCount(std::string_view control) const;

  // Host side.
  void create();
  void runCreationHandler() {
    if (handlers_.created) handlers_.created(*this);
  }
  void show() { shown_ = true; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Stops the timers, closes the clients and the browsers, removes the
  // registry windows and runs the destroyed handler.
  void destroy();

 private:
  struct Control {
    ControlForm form;
    WindowHandle handle = 0;
    std::string text;
    std::map<int, std::string> statusParts;
    std::shared_ptr<SimBrowser> browser;
    int redraws = 0;
  };
  struct Timer {
    int period = 0;
    VirtualTimeQueue::EventId event = 0;
  };

  Control* findControl(std::string_view name);
  const Control* findControl(std::string_view name) const;
  void scheduleTimer(const std::string& name, Timer& timer);
  bool usable() const;

  SimHost& host_;
  WindowForm form_;
  WindowHandlers handlers_;
  WindowHandle handle_ = 0;
  std::vector<Control> controls_;
  std::map<std::string, Timer, std::less<>> timers_;
  std::map<std::string, std::unique_ptr<SimTcpClient>, std::less<>> clients_;
  bool destroyed_ = false;
  bool shown_ = false;
  bool enabled_ = true;
};

}  // namespace host::sim
