#include "host/qt/qt_host.h"

#include <unistd.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "host/chromium/image_copy.h"

#include "host/qt/browser_service.h"
#include "host/qt/qt_window.h"
#include "host/qt/view_snapshot.h"

namespace host::qt {

QtHost::QtHost(QtHostOptions options) : options_(std::move(options)) {}

// No program handler runs here. Windows are released while the registry they unregister from still
// exists, and before the browser whose controls they hold.
QtHost::~QtHost() {
  for (auto& window : live_) window->release();
  for (auto& window : destroyed_) window->release();
  live_.clear();
  destroyed_.clear();
  browser_.reset();
}

void QtHost::processPendingEvents() {
  if (exited_) return;
  if (browser_) browser_->dispatchEvents();
  pump_.pump(1);
}

uint32_t QtHost::tickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; callers compare
  // ticks by unsigned subtraction.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void QtHost::sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A modal load returns only after the window is destroyed or the program has ended, so the caller
// may get back a window that is already destroyed.
std::shared_ptr<Window> QtHost::loadWindow(const WindowForm& form, WindowHandlers handlers, bool modal) {
  auto window = std::make_shared<QtWindow>(*this, form, std::move(handlers));
  if (exited_) {
    window->release();
    return window;
  }
  live_.push_back(window);
  // The window is in live_ by now, so its created handler can destroy it through destroyWindow,
  // which ignores windows it does not find there.
  if (window->handlers().created) runHandler([&] { window->handlers().created(*window); });
  if (window->isDestroyed() || exited_) return window;

  std::vector<std::weak_ptr<QtWindow>> disabled;
  if (modal) {
    for (auto& other : live_) {
      // Windows that are already disabled are left out of the list. When modal dialogs nest,
      // closing the inner one therefore does not enable a window that the outer one still blocks.
      if (other == window || !other->isEnabled()) continue;
      other->setEnabled(false);
      disabled.push_back(other);
    }
  }
  window->show();
  if (!modal) return window;

  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {  // which has no stacking to change
    window->widget()->raise();
    window->widget()->activateWindow();
  }
  QEventLoop loop;
  modalLoops_.push_back({window.get(), &loop});
  loops_.push_back(&loop);
  // Quitting a loop that is not running has no effect, so a window destroyed before this point has
  // to be caught here or exec() would wait for a quit that has already passed.
  if (!window->isDestroyed() && !exited_) loop.exec();
  loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
  modalLoops_.erase(std::find_if(modalLoops_.begin(), modalLoops_.end(),
                                 [&](const ModalLoop& entry) { return entry.loop == &loop; }));
  if (!exited_) {
    for (auto& weak : disabled)
      if (auto other = weak.lock()) other->setEnabled(true);
  }
  return window;
}

void QtHost::destroyWindow(Window& window) {
  auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& entry) { return entry.get() == &window; });
  if (it == live_.end()) return;
  // This reference keeps the window alive through its destroyed handler after it has left live_.
  std::shared_ptr<QtWindow> target = *it;
  live_.erase(it);
  target->markDestroyed();
  destroyed_.push_back(target);
  for (const ModalLoop& entry : modalLoops_)
    if (entry.window == target.get()) entry.loop->quit();
  if (target->handlers().destroyed && !exited_) runHandler([&] { target->handlers().destroyed(*target); });
  scheduleRelease();
  // Checked after the destroyed handler, so a window which that handler loads keeps the program
  // running.
  if (live_.empty()) endProgram(0);
}

void QtHost::delayWithEvents(int ms) {
  if (ms <= 0 || exited_) return;
  const uint32_t start = tickCount();
  while (!exited_) {
    const uint32_t elapsed = tickCount() - start;  // wraps like the tick count
    // Ticks are whole milliseconds, so a difference of 10 can be little more than 9 ms. A delay of
    // 10 therefore ends at a difference of 11, and the last wait asks for 10 - 10 + 1 = 1 ms.
    if (elapsed > static_cast<uint32_t>(ms)) return;
    if (browser_) browser_->dispatchEvents();
    pump_.pump(static_cast<int>(static_cast<uint32_t>(ms) - elapsed + 1));
  }
}

void QtHost::waitForEvents(int maxMs) {
  if (exited_) return;
  if (browser_) browser_->dispatchEvents();
  pump_.pump(std::clamp(maxMs, 0, kQuietWaitMs));
}

void QtHost::exitProgram(int code) { endProgram(code); }

void QtHost::endProgram(int code) {
  if (exited_) return;
  // Set before the end-of-program handler runs, so a nested call returns at once and windows
  // destroyed by that handler skip their own destroyed handlers.
  exited_ = true;
  exitCode_ = code;
  if (endOfProgram_ && !endOfProgramRan_) {
    endOfProgramRan_ = true;
    runHandler(endOfProgram_);
  }
  // The program's values are gone now: windows go without their handlers.
  for (auto& window : live_) {
    window->markDestroyed();
    destroyed_.push_back(window);
  }
  live_.clear();
  for (QEventLoop* loop : loops_) loop->quit();
  scheduleRelease();
}

int QtHost::runEventLoop() {
  if (!exited_ && live_.empty()) endProgram(0);
  if (exited_) {
    releaseDestroyedWindows();
    return exitCode_;
  }
  QEventLoop loop;
  loops_.push_back(&loop);
  loop.exec();
  loops_.erase(std::find(loops_.begin(), loops_.end(), &loop));
  if (handlerDepth_ == 0) releaseDestroyedWindows();
  return exitCode_;
}

base::DateTime QtHost::currentDateTime() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate date = now.date();
  const QTime time = now.time();
  return base::DateTime{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

int QtHost::processId() { return static_cast<int>(::getpid()); }

void QtHost::runHandler(const std::function<void()>& handler) {
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  };
  {
    Depth depth(handlerDepth_);
    handler();
  }
  // A release that came due inside a nested loop did nothing because a handler was still running.
  // The outermost handler queues it again here, after the inner scope has lowered the depth.
  if (handlerDepth_ == 0 && !destroyed_.empty()) scheduleRelease();
}

void QtHost::scheduleRelease() {
  if (releaseScheduled_) return;
  releaseScheduled_ = true;
  // Freed from the event loop, not from inside the signal that destroyed the
  // window (a button's own click, for one).
  QTimer::singleShot(0, &context_, [this] {
    releaseScheduled_ = false;
    if (handlerDepth_ == 0) releaseDestroyedWindows();
  });
}

void QtHost::releaseDestroyedWindows() {
  // Taken out of the member first, so the list being walked stays unchanged if releasing a window
  // adds to destroyed_.
  std::vector<std::shared_ptr<QtWindow>> windows = std::move(destroyed_);
  destroyed_.clear();
  for (auto& window : windows) window->release();
}

void QtHost::closeAllWindows() {
  while (!live_.empty() && !exited_) destroyWindow(*live_.back());
}

BrowserService& QtHost::browserService() {
  if (!browser_) {
    host::chromium::BrowserSettings settings;
    settings.executable = options_.browserExecutable;
    settings.profileDirectory = options_.profileDirectory;
    settings.identity = options_.identity;
    settings.ownUserAgentCache = options_.ownUserAgentCache;
    browser_ = std::make_unique<BrowserService>(std::move(settings));
    // A control range's "Copy" puts the image on this host's clipboard.
    host::chromium::installImageCopy(browser_->browser(), clipboard_);
  }
  return *browser_;
}

bool QtHost::startBrowser(std::string* error) { return browserService().start(error); }

std::unique_ptr<BrowserControl> QtHost::createBrowserControl(QWidget* view, WindowHandle controlHandle,
                                                             const std::string& windowName) {
  const std::string snapshot =
      options_.snapshotDirectory.empty() ? "" : options_.snapshotDirectory + "/" + snapshotFileName(windowName);
  const bool seen = QGuiApplication::platformName() != QLatin1String("offscreen") || options_.framesWithoutDisplay;
  return browserService().createControl(registry_, view, controlHandle, snapshot, seen);
}

}  // namespace host::qt
