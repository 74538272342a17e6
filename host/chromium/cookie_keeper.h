// CookieKeeper: the profile's cookies as last read from the browser, given
// back to a browser started again after a crash before it opens a page.
// Chromium writes its cookie store to disk only every 30 s or so, so a crash
// soon after a login would otherwise lose the login.
#pragma once

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/chromium/cdp_session.h"

namespace host::chromium {

// Cookies are secrets: they stay in memory, are never logged, and go only to
// the browser of the same profile. Thread-safe.
class CookieKeeper {
 public:
  // Asks the browser for all its cookies without waiting; the answer
  // replaces what is kept (a failed answer changes nothing).
  void refresh(Session& browserSession);
  // Gives the kept cookies to a browser that was just started, and waits for
  // it to take them. Nothing when none are kept.
  void restore(Session& browserSession) const;
  bool empty() const;

  // Network.Cookie objects as Network.CookieParam objects (what
  // Storage.setCookies takes): session cookies stay session cookies.
  static json asParameters(const json& cookies);

 private:
  struct Kept {
    std::mutex mutex;  // guards: cookies
    json cookies = json::array();
  };
  std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

}  // namespace host::chromium
