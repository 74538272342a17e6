// Browser: the one Chromium of the program: its process, its connection, the
// GUI event queue, and the start-again after a crash.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/temporary_folder.h"
#include "host/automation.h"
#include "host/chromium/browser_identity.h"
#include "host/chromium/cdp_connection.h"
#include "host/chromium/chromium_process.h"
#include "host/chromium/collapsing_log.h"
#include "host/chromium/cookie_keeper.h"
#include "host/chromium/gui_thread_queue.h"

namespace host::chromium {

struct ExecutionContext;

struct BrowserSettings {
  std::string executable;           // "" to search PATH (chromium first)
  std::string profileDirectory;     // "" for a temporary one, removed at the end
  std::vector<std::string> extraArguments;  // e.g. --host-resolver-rules=...
  int callTimeoutMs = 5000;         // deadline of every call into a page
  int startTimeoutMs = 30000;       // bound on the browser's start
  // What pages see of the browser; nothing: Chromium's own headless values.
  std::optional<BrowserIdentity> identity;
  // The file that keeps the browser's own user agent once asked (see
  // own_user_agent_cache.h); "" : asked of a probe browser at every start.
  std::string ownUserAgentCache;
  base::Log* log = &base::standardErrorLog();  // what the browser layer tells; outlives the browser
};

// Work that page-side scripts hand back to the host ("evaluate" for
// execScript is built in). Runs on the GUI thread inside the call that made
// the request; its result is the call's result.
using HostRequestHandler =
    std::function<Result<Variant>(const std::shared_ptr<ExecutionContext>& context, const json& payload)>;

// What outlives a browser start: host request handlers, the profile's
// cookies as last read, the log of answered dialogs (a page may raise them
// in a loop), and the log they write to.
struct BrowserShared {
  explicit BrowserShared(base::Log& log) : log(log), dialogLog([&log](const std::string& line) { log.write(line); }) {}

  base::Log& log;
  std::mutex mutex;  // guards: hostRequests
  std::map<std::string, HostRequestHandler> hostRequests;
  CookieKeeper cookies;  // refreshed after every completed load of a page
  CollapsingLog dialogLog;
  std::set<std::string> compatLoadFailures;  // said once each; guarded by mutex
  // What every page and frame session is given, before the page runs: Intl's
  // default locale ("zh-CN"; "" : the browser's own), and
  // Emulation.setUserAgentOverride's parameters (null: none). Set before the
  // first page opens.
  std::string locale;
  json userAgentOverride;
};

// Lives on the GUI thread. Starts Chromium lazily (start(), or the first
// control that needs it). When Chromium dies, every pending call fails at
// once, all remote objects count as empty, and the next start() starts it
// again (generation() then grows, which tells controls to open their pages
// anew) and gives it the cookies read after the last completed load before
// any page opens.
class Browser {
 public:
  explicit Browser(BrowserSettings settings);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Starts the browser unless it runs. False, with `error` set (when not
  // null) and logged, when no executable is found or it does not come up
  // within startTimeoutMs.
  bool start(std::string* error = nullptr);
  bool running() const;
  // Ends the browser (it starts again on next use).
  void stop();
  base::Log& log() const { return *settings_.log; }
  // Counts starts; a control whose page belongs to an older generation opens
  // a new one.
  int generation() const { return generation_; }
  pid_t processId() const;
  std::string executable() const;
  std::string profileDirectory() const { return profile_; }
  // The user agent the browser was started with; "" without an identity.
  const std::string& userAgent() const { return userAgent_; }
  std::shared_ptr<Connection> connection() const { return connection_; }

  void setCallTimeout(int ms);
  int callTimeout() const { return settings_.callTimeoutMs; }

  // The GUI-thread side: events of subscribed sessions are queued here and
  // run only from dispatchEvents(). eventFd() is readable while some are
  // pending (for a QSocketNotifier); it stays the same across restarts.
  int dispatchEvents() { return events_.dispatch(); }
  bool hasPendingEvents() const { return events_.hasPending(); }
  bool waitForEvents(int ms) const { return events_.waitForPending(ms); }
  int eventFd() const { return events_.fd(); }
  GuiThreadQueue& events() { return events_; }

  // Registers the handler of a host request kind (see compat/README.md).
  void setHostRequestHandler(const std::string& kind, HostRequestHandler handler);
  const std::shared_ptr<BrowserShared>& shared() const { return shared_; }

 private:
  void shutDown();
  // The launch flags of the identity; false, with `error` set, when the
  // browser's own user agent cannot be learnt.
  bool identityArguments(std::vector<std::string>& arguments, std::string* error);

  BrowserSettings settings_;
  std::string profile_;
  base::TemporaryFolder temporaryProfile_;  // made when no profile was given; removed with the browser
  std::unique_ptr<ChromiumProcess> process_;
  std::shared_ptr<Connection> connection_;
  GuiThreadQueue events_;
  std::shared_ptr<BrowserShared> shared_;
  std::string userAgent_;  // resolved once, kept across restarts
  int generation_ = 0;
};

}  // namespace host::chromium
