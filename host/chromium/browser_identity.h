// BrowserIdentity: what pages see of the browser's identity — the user agent,
// the languages, the time zone and the screen — so that they see the desktop
// browser it is, not an automated headless one, in every frame and worker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace host::chromium {

struct BrowserIdentity {
  // The User-Agent header and navigator.userAgent; "" : the browser's own,
  // asked of it at start-up, without the headless marker.
  std::string userAgent;
  // navigator.languages in order, comma-separated; the Accept-Language header
  // follows it ("zh-CN,zh" sends "zh-CN,zh;q=0.9").
  std::string languages = "zh-CN,zh";
  // The IANA time zone of Intl and Date ("Asia/Shanghai"); "" : the
  // machine's.
  std::string timeZone;
  // The screen pages see, in CSS pixels, with a panel of kPanelHeight at its
  // bottom outside the work area (screen.availHeight).
  int screenWidth = 1920;
  int screenHeight = 1080;
  static constexpr int kPanelHeight = 40;

  // The locale of Intl: the first of the languages ("" without any).
  std::string locale() const { return languages.substr(0, languages.find(',')); }
};

// What a desktop browser's window adds to its page area: Chromium's tab strip
// and toolbar over the page, no side borders. Its headless window keeps as
// much of its height for the bars it does not draw.
inline constexpr int kWindowFrameWidth = 0;
inline constexpr int kWindowFrameHeight = 87;

// The user agent as a desktop browser of the same version sends it: every
// "HeadlessChrome/" becomes "Chrome/".
std::string withoutHeadlessMarker(std::string_view userAgent);

// True for a list such as "zh-CN,zh" or "en": language tags (letters, digits
// and "-", starting with a letter) separated by single commas.
bool isLanguageList(std::string_view text);

// True for a user agent that can stand in an HTTP header: printable ASCII,
// not empty, not only spaces.
bool isUserAgentText(std::string_view text);

// True for an IANA zone name this machine knows ("Asia/Shanghai", "UTC"):
// a file of /usr/share/zoneinfo, named without "." or "..".
bool isTimeZoneName(std::string_view text);

// The machine's time zone: $TZ when it names a zone, else what /etc/localtime
// links to, else /etc/timezone; "UTC" when none says.
std::string machineTimeZone();

// True when pages would see a Chinese (China) browser in UTC, which a person
// in China rarely has: worth a word to the operator.
bool timeZoneMayNotSuit(const BrowserIdentity& identity);

// The browser's launch flags for `identity`, with `userAgent` as the user
// agent (already resolved): navigator.webdriver false, the languages, the
// user agent, the screen.
std::vector<std::string> identityArguments(const BrowserIdentity& identity, const std::string& userAgent);

// The browser's environment for `identity`: TZ when a zone is given.
std::vector<std::string> identityEnvironment(const BrowserIdentity& identity);

// What the installed browser says of itself on a page of its own.
struct OwnUserAgent {
  std::string userAgent;          // with its headless marker
  std::string navigatorPlatform;  // "Linux x86_64"
  // The client hints, as Emulation.setUserAgentOverride's userAgentMetadata
  // takes them (brands, fullVersionList, platform, platformVersion,
  // architecture, model, mobile, bitness, wow64).
  nlohmann::json metadata;
};

// Starts the executable briefly on a throwaway profile and asks it for its
// user agent and client hints (what its connection cannot read goes to
// `log`). False with `error` set when it does not answer within `timeoutMs`.
bool askOwnUserAgent(const std::string& executable, int timeoutMs, base::Log& log, OwnUserAgent& own,
                     std::string* error);

// Emulation.setUserAgentOverride's parameters for every page and frame
// session: `userAgent` with the browser's own client hints and platform.
// A user agent given on the command line leaves the client hints empty of
// their full versions; set per target, they stay whole, in workers too.
nlohmann::json userAgentOverride(const std::string& userAgent, const OwnUserAgent& own);

}  // namespace host::chromium
