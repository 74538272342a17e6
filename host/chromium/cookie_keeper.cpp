/*
 * Holds the browser's cookies in memory and loads them into a newly started browser. refresh()
 * posts a request whose answer handler replaces the copy in the shared Kept; restore() turns that
 * copy into parameters and sends it. Kept's mutex guards the copy between the handler and the
 * readers.
 */
#include "host/chromium/cookie_keeper.h"

namespace host::chromium {

void CookieKeeper::refresh(Session& browserSession) {
  // The answer may arrive after the keeper is gone. The handler holds only a weak pointer, so it
  // then finds nothing and drops the answer.
  std::weak_ptr<Kept> kept = kept_;
  browserSession.post("Storage.getCookies", json::object(), [kept](const Reply& reply) {
    auto target = kept.lock();
    if (!target || !reply.ok() || !reply.result.contains("cookies")) return;
    std::lock_guard<std::mutex> lock(target->mutex);
    target->cookies = reply.result["cookies"];
  });
}

void CookieKeeper::restore(Session& browserSession) const {
  json parameters;
  {
    // The lock covers only the conversion. Holding it during the call below, which waits for the
    // browser, would block a refresh answer that needs the same mutex.
    std::lock_guard<std::mutex> lock(kept_->mutex);
    if (kept_->cookies.empty()) return;
    parameters = asParameters(kept_->cookies);
  }
  browserSession.call("Storage.setCookies", {{"cookies", std::move(parameters)}});
}

bool CookieKeeper::empty() const {
  std::lock_guard<std::mutex> lock(kept_->mutex);
  return kept_->cookies.empty();
}

json CookieKeeper::asParameters(const json& cookies) {
  static const char* const kCarried[] = {"name",     "value",        "domain",     "path",        "secure",
                                         "httpOnly", "sameSite",     "priority",   "sourceScheme", "sourcePort",
                                         "partitionKey"};
  json parameters = json::array();
  for (const json& cookie : cookies) {
    if (!cookie.is_object()) continue;
    json parameter = json::object();
    for (const char* key : kCarried)
      if (cookie.contains(key)) parameter[key] = cookie[key];
    // A cookie set without `expires` is a session cookie, so leaving the field out keeps it one; a
    // lasting cookie carries its expiry over.
    if (!cookie.value("session", false) && cookie.contains("expires")) parameter["expires"] = cookie["expires"];
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

}  // namespace host::chromium
