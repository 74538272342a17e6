// BrowserIdentity: what pages see of the browser's identity — the user agent
// and the languages — so that they see the desktop browser it is, not an
// automated headless one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace host::chromium {

struct BrowserIdentity {
  // The User-Agent header and navigator.userAgent; "" : the browser's own,
  // asked of it at start-up, without the headless marker.
  std::string userAgent;
  // navigator.languages in order, comma-separated; the Accept-Language header
  // follows it ("zh-CN,zh" sends "zh-CN,zh;q=0.9").
  std::string languages = "zh-CN,zh";
};

// The user agent as a desktop browser of the same version sends it: every
// "HeadlessChrome/" becomes "Chrome/".
std::string withoutHeadlessMarker(std::string_view userAgent);

// True for a list such as "zh-CN,zh" or "en": language tags (letters, digits
// and "-", starting with a letter) separated by single commas.
bool isLanguageList(std::string_view text);

// True for a user agent that can stand in an HTTP header: printable ASCII,
// not empty, not only spaces.
bool isUserAgentText(std::string_view text);

// The browser's launch flags for `identity`, with `userAgent` as the user
// agent (already resolved): navigator.webdriver false, the languages, the
// user agent.
std::vector<std::string> identityArguments(const BrowserIdentity& identity, const std::string& userAgent);

// Starts the executable briefly on a throwaway profile and asks it for its
// user agent (what its connection cannot read goes to `log`). "" with
// `error` set when it does not answer within `timeoutMs`.
std::string askUserAgent(const std::string& executable, int timeoutMs, base::Log& log, std::string* error);

}  // namespace host::chromium
