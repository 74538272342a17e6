// QtHost: the GuiHost of the real program, on Qt 6 Widgets.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/chromium/browser_identity.h"
#include "host/gui_host.h"
#include "host/qt/event_pump.h"
#include "host/qt/qt_clipboard.h"

class QWidget;

namespace host::qt {

class QtWindow;
class BrowserService;

struct QtHostOptions {
  std::string browserExecutable;  // "" : looked up on PATH
  std::string profileDirectory;   // the browser's profile; "" : a temporary one
  // What pages see of the browser; nothing: Chromium's own headless values.
  std::optional<host::chromium::BrowserIdentity> identity;
  // A folder that keeps a PNG of each window's browser view (main.png for
  // MainWindow); "" : none.
  std::string snapshotDirectory;
  // Whether browser views cast their pages on Qt's offscreen platform, where
  // no one sees them (views that keep a snapshot always do).
  bool framesWithoutDisplay = false;
  // The file that keeps the browser's own user agent once asked; "" : asked
  // of a probe browser at every start.
  std::string ownUserAgentCache;
};

// Needs a QApplication for its whole life; GUI thread only. Owns the windows,
// the window registry and, once a web browser control is built, the browser.
//
// A destroyed window is hidden and unregistered at once; its widgets are
// freed from the event loop once no handler is running, so a handler up the
// stack may go on using it (every operation then does nothing). The program
// ends when the last window is destroyed (each window's destroyed handler
// runs, then endOfProgram) or on exitProgram (endOfProgram runs first; the
// windows then go without their destroyed handlers, as the program's values
// are gone).
class QtHost final : public host::GuiHost {
 public:
  static constexpr int kQuietWaitMs = 50;

  explicit QtHost(QtHostOptions options = {});
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  // Desktop
  WindowRegistry& windows() override { return registry_; }
  // Dispatches what is pending; waits up to about 1 ms when nothing was.
  void processPendingEvents() override;
  uint32_t tickCount() override;
  void sleep(int ms) override;
  Clipboard& clipboard() override { return clipboard_; }

  // GuiHost
  std::shared_ptr<Window> loadWindow(const WindowForm& form, WindowHandlers handlers, bool modal) override;
  void destroyWindow(Window& window) override;
  void delayWithEvents(int ms) override;
  // Sleeps at most kQuietWaitMs at a time: a few changes of a browser's ready
  // state (the answer to a navigation) come with no event of their own.
  void waitForEvents(int maxMs) override;
  void exitProgram(int code) override;
  int runEventLoop() override;
  void setEndOfProgram(std::function<void()> handler) override { endOfProgram_ = std::move(handler); }
  bool hasExited() const override { return exited_; }
  base::DateTime currentDateTime() override;
  int processId() override;

  // Starts the browser now instead of at the first web browser control.
  // False, with the reason in `error`, when it cannot be started.
  bool startBrowser(std::string* error);
  // Destroys every window, newest first, as closing each of them would; the
  // last one going ends the program.
  void closeAllWindows();

  // True once the end-of-program handler has run (it runs at most once).
  bool endOfProgramRan() const { return endOfProgramRan_; }
  // Windows not yet destroyed, in creation order.

  // For windows: runs a program handler; windows destroyed meanwhile are
  // freed only once no handler is running any more.
  void runHandler(const std::function<void()>& handler);
  // The browser control shown in `view` (a web browser control's widget) of
  // the window `windowName`, whose rendering window becomes a child of
  // `controlHandle`. Null when no browser could be started.
  std::unique_ptr<BrowserControl> createBrowserControl(QWidget* view, WindowHandle controlHandle,
                                                       const std::string& windowName);

 private:
  // The browser service, made on first use with image copy wired to the clipboard.
  BrowserService& browserService();
  void endProgram(int code);
  void scheduleRelease();
  void releaseDestroyedWindows();

  QtHostOptions options_;
  WindowRegistry registry_;
  QtClipboard clipboard_;
  EventPump pump_;
  std::unique_ptr<BrowserService> browser_;
  std::vector<std::shared_ptr<QtWindow>> live_;
  std::vector<std::shared_ptr<QtWindow>> destroyed_;  // freed at handler depth 0
  struct ModalLoop {
    QtWindow* window;
    QEventLoop* loop;
  };
  QObject context_;                                   // owns queued host work
  std::vector<QEventLoop*> loops_;                    // running loops, innermost last
  std::vector<ModalLoop> modalLoops_;
  std::function<void()> endOfProgram_;
  int handlerDepth_ = 0;
  bool releaseScheduled_ = false;
  bool exited_ = false;
  bool endOfProgramRan_ = false;
  int exitCode_ = 0;
};

}  // namespace host::qt
