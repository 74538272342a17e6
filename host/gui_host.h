// GuiHost: windows built from form definitions, their controls, timers, the
// event loop and the program's end. The agent is written against this
// interface; the Qt host and the simulated host implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/browser_control.h"
#include "base/date_time.h"
#include "host/desktop.h"
#include "host/tcp_client.h"

namespace host {

enum class ControlKind {
  kWebBrowser,        // an embedded browser view (BrowserControl)
  kEditBox,           // multi-line unless `singleLine`
  kButton,
  kTransparentLabel,
  kStatusBar,         // one part
  kShapeBox,          // a plain container that clips its children
};

enum class ScrollBars { kNone, kVertical, kBoth };

// The window class a control of that kind registers under, as the original
// platform names them; every host uses the same names.
const char* controlClassName(ControlKind kind);

// One control of a form. Places are relative to the parent: the window's
// client area, or the control named by `container` (a shape box).
struct ControlForm {
  std::string name;  // UTF-8 in forms; "互联网浏览器1"
  ControlKind kind = ControlKind::kButton;
  int x = 0, y = 0, width = 0, height = 0;
  std::string caption;  // UTF-8
  ScrollBars scrollBars = ScrollBars::kNone;
  bool singleLine = false;
  std::string container;  // "" for the window itself
};

// A window as data: place, size, caption, controls in creation order, and the
// non-visual components (timers, TCP clients). Names and captions are UTF-8.
struct WindowForm {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  std::string caption;
  std::vector<ControlForm> controls;
  std::vector<std::string> timers;
  std::vector<std::string> tcpClients;
};

class Window;

// Handlers attached by name. Each is optional.
struct WindowHandlers {
  std::function<void(Window&)> created;                              // before the window is shown
  std::function<void(Window&, std::string_view control)> clicked;   // a button
  std::function<void(Window&, std::string_view timer)> timer;       // a timer fired
  std::function<void(Window&, std::string_view client)> dataArrived;
  std::function<void(Window&)> destroyed;                            // the window went away
};

// A live window. Owned by the host; callers may keep a shared_ptr, and every
// operation on a destroyed window does nothing and returns an empty value.
// Control and timer names are UTF-8; texts shown are ANSI code page.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view name() const = 0;
  virtual bool isDestroyed() const = 0;
  virtual WindowHandle handle() const = 0;
  virtual WindowHandle controlHandle(std::string_view control) = 0;
  // A positive period (re)starts the timer, 0 stops it.
  virtual void setTimerPeriod(std::string_view timer, int ms) = 0;
  virtual int timerPeriod(std::string_view timer) const = 0;
  // Edit box text or label caption.
  virtual std::string text(std::string_view control) const = 0;
  virtual void setText(std::string_view control, std::string_view text) = 0;
  // Edit box: caret to the end, scrolled into view, text inserted there.
  virtual void appendText(std::string_view control, std::string_view text) = 0;
  virtual void setStatusText(std::string_view bar, int part, std::string_view text) = 0;
  virtual std::string statusText(std::string_view bar, int part) const = 0;
  virtual void redrawControl(std::string_view control) = 0;
  // The web browser control of that name; null when there is none or the
  // window is destroyed.
  virtual BrowserControl* browser(std::string_view control) = 0;
  virtual TcpClient* tcpClient(std::string_view name) = 0;
  virtual bool isEnabled() const = 0;
};

class GuiHost : public Desktop {
 public:
  // Creates the window and its controls (every timer stopped), runs the
  // creation handler, then shows the window. Modal: every other top-level
  // window is disabled and the call returns only once this window is
  // destroyed; events keep being dispatched meanwhile.
  virtual std::shared_ptr<Window> loadWindow(const WindowForm& form, WindowHandlers handlers, bool modal) = 0;
  virtual void destroyWindow(Window& window) = 0;
  // Repeats processPendingEvents until the tick count has passed its start
  // value plus ms; returns at once for ms <= 0.
  virtual void delayWithEvents(int ms) = 0;
  // Dispatches every pending event; when none was pending, sleeps until the
  // next one (a timer, the browser, a TCP client, the user) or until `maxMs`
  // have passed, and dispatches it. For waits on what only an event changes,
  // such as a browser's ready state; may return early, so call it in a loop.
  virtual void waitForEvents(int maxMs) = 0;
  // Runs endOfProgram (once), destroys the windows and ends the program with
  // the code. After it, host operations do nothing and waits return at once.
  virtual void exitProgram(int code) = 0;
  // Runs the event loop until the program ends: the last window is destroyed
  // (endOfProgram runs then) or exitProgram is called. Returns the exit code.
  virtual int runEventLoop() = 0;
  // The handler the program's end runs first.
  virtual void setEndOfProgram(std::function<void()> handler) = 0;
  virtual bool hasExited() const = 0;
  virtual base::DateTime currentDateTime() = 0;
  virtual int processId() = 0;
};

}  // namespace host
