#include "agent/app/self_check/fingerprint_checks.h"

#include <cstdio>
#include <regex>

#include "base/ascii.h"

namespace agent::app {
namespace {

using json = nlohmann::json;
using Verdict = CheckLine::Verdict;

constexpr const char* kViews[] = {"main", "iframe", "worker"};

const json& member(const json& object, const char* key) {
  static const json kNothing;
  if (!object.is_object()) return kNothing;
  auto found = object.find(key);
  return found == object.end() ? kNothing : *found;
}

std::string text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string headerOf(const RequestHeaders& headers, const std::string& name) {
  auto found = headers.find(name);
  return found == headers.end() ? "" : found->second;
}

std::string viewName(const char* view) {
  return std::string(view) == "main" ? "the page" : std::string(view) == "iframe" ? "the frame" : "the worker";
}

// Gathers the problems of one check; the line agrees when there are none.
class Line {
 public:
  Line(std::string name, std::string seen) { line_.name = std::move(name), line_.seen = std::move(seen); }
  void require(bool condition, const std::string& problem) {
    if (!condition) problems_.push_back(problem);
  }
  // `key` the same in the frame and the worker (where they have it) as in
  // the page.
  void sameInAllViews(const json& seen, const char* key, bool workerToo = true) {
    const json& main = member(member(seen, "main"), key);
    for (const char* view : {"iframe", "worker"}) {
      if (!workerToo && std::string(view) == "worker") continue;
      const json& other = member(member(seen, view), key);
      require(other == main, viewName(view) + " sees " + text(other) + " where the page sees " + text(main));
    }
  }
  void setHeaders(std::string headers) { line_.headers = std::move(headers); }
  CheckLine done() {
    for (size_t i = 0; i < problems_.size(); ++i) line_.problem += (i ? "; " : "") + problems_[i];
    if (!problems_.empty()) line_.verdict = Verdict::kDiffers;
    return line_;
  }

 private:
  CheckLine line_;
  std::vector<std::string> problems_;
};

std::vector<std::string> split(const std::string& list, char separator) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = list.find(separator, start);
    parts.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// "zh-CN,zh;q=0.9" -> "zh-CN,zh"
std::string acceptLanguageTags(const std::string& header) {
  std::string tags;
  for (const std::string& part : split(header, ',')) {
    std::string tag = part.substr(0, part.find(';'));
    while (!tag.empty() && tag.front() == ' ') tag.erase(0, 1);
    tags += (tags.empty() ? "" : ",") + tag;
  }
  return tags;
}

bool isUtc(const std::string& zone) {
  return zone == "UTC" || zone == "Etc/UTC" || zone == "Etc/Universal" || zone == "Universal" || zone == "Zulu" ||
         zone == "Etc/Zulu" || zone == "GMT" || zone == "Etc/GMT";
}

std::string offsetText(int minutes) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  return buffer;
}

int number(const json& object, const char* key) {
  const json& value = member(object, key);
  return value.is_number() ? value.get<int>() : -1;
}

// The client hints' brand list as the Sec-CH-UA header writes it.
std::string brandHeader(const json& brands) {
  std::string header;
  if (!brands.is_array()) return header;
  for (const json& brand : brands) {
    if (!brand.is_array() || brand.size() != 2) continue;
    header += (header.empty() ? "" : ", ") + ("\"" + text(brand[0]) + "\";v=\"" + text(brand[1]) + "\"");
  }
  return header;
}

// The platform a user agent names, as the client hints name it.
std::string platformOf(const std::string& userAgent) {
  if (userAgent.find("Windows") != std::string::npos) return "Windows";
  if (userAgent.find("Android") != std::string::npos) return "Android";
  if (userAgent.find("Macintosh") != std::string::npos) return "macOS";
  if (userAgent.find("CrOS") != std::string::npos) return "Chrome OS";
  if (userAgent.find("Linux") != std::string::npos || userAgent.find("X11") != std::string::npos) return "Linux";
  return "";
}

// What navigator.platform starts with on that platform.
std::string navigatorPlatformOf(const std::string& platform) {
  if (platform == "Windows") return "Win";
  if (platform == "macOS") return "Mac";
  if (platform == "Linux" || platform == "Chrome OS" || platform == "Android") return "Linux";
  return "";
}

CheckLine languagesLine(const LoadReport& load, const ExpectedIdentity& expected) {
  Line line("languages", expected.languages);
  const std::string first = expected.languages.substr(0, expected.languages.find(','));
  for (const char* view : kViews) {
    const json& seen = member(load.seen, view);
    line.require(text(member(seen, "languages")) == expected.languages,
            viewName(view) + " sees navigator.languages " + text(member(seen, "languages")));
    line.require(text(member(seen, "language")) == first,
            viewName(view) + " sees navigator.language " + text(member(seen, "language")));
  }
  const std::string pageHeader = headerOf(load.pageHeaders, "accept-language");
  const std::string frameHeader = headerOf(load.frameHeaders, "accept-language");
  line.require(acceptLanguageTags(pageHeader) == expected.languages, "the page's Accept-Language is " + pageHeader);
  line.require(frameHeader == pageHeader, "the frame's Accept-Language is " + frameHeader);
  line.setHeaders("Accept-Language: " + pageHeader);
  return line.done();
}

CheckLine localeLine(const LoadReport& load, const ExpectedIdentity& expected) {
  const std::string locale = expected.languages.substr(0, expected.languages.find(','));
  const std::string seenLocales = text(member(member(load.seen, "main"), "intlLocales"));
  Line line("locale", seenLocales.substr(0, seenLocales.find(' ')) + " (dates, numbers, collation)");
  for (const char* view : kViews) {
    const std::string locales = text(member(member(load.seen, view), "intlLocales"));
    bool agrees = true;
    for (const std::string& one : split(locales, ' ')) agrees = agrees && base::equalsIgnoringAsciiCase(one, locale);
    line.require(agrees, viewName(view) + "'s Intl says " + locales + " where the languages start with " + locale);
  }
  return line.done();
}

CheckLine timeZoneLine(const LoadReport& load, const ExpectedIdentity& expected) {
  const json& main = member(load.seen, "main");
  const json& offsets = member(main, "offsets");
  std::string seen = text(member(main, "timeZone"));
  if (offsets.is_array() && offsets.size() == 2 && offsets[0].is_number() && offsets[1].is_number()) {
    seen += ", " + offsetText(offsets[0].get<int>());
    if (offsets[1] != offsets[0]) seen += " in January, " + offsetText(offsets[1].get<int>()) + " in July";
  }
  Line line("time zone", seen);
  for (const char* view : kViews) {
    const json& one = member(load.seen, view);
    const std::string zone = text(member(one, "timeZone"));
    line.require(zone == expected.timeZone || (isUtc(zone) && isUtc(expected.timeZone)),
                 viewName(view) + "'s Intl says " + zone + " where the agent sets " + expected.timeZone);
    line.require(member(one, "offsets") == member(one, "zoneOffsets") && member(one, "offsets").is_array(),
                 viewName(view) + "'s Date offsets " + text(member(one, "offsets")) + " are not its zone's " +
                     text(member(one, "zoneOffsets")));
  }
  return line.done();
}

CheckLine windowLine(const LoadReport& load, const ExpectedIdentity& expected) {
  const json& window = member(member(load.seen, "main"), "window");
  const int outerWidth = number(window, "outerWidth"), outerHeight = number(window, "outerHeight");
  const int innerWidth = number(window, "innerWidth"), innerHeight = number(window, "innerHeight");
  Line line("window", "page area " + std::to_string(innerWidth) + "x" + std::to_string(innerHeight) + ", window " +
                          std::to_string(outerWidth) + "x" + std::to_string(outerHeight) + " at " +
                          std::to_string(number(window, "screenX")) + "," + std::to_string(number(window, "screenY")));
  line.require(innerWidth == expected.viewWidth && innerHeight == expected.viewHeight,
               "the page area is not the view's " + std::to_string(expected.viewWidth) + "x" +
                   std::to_string(expected.viewHeight));
  line.require(outerWidth >= innerWidth && outerHeight > innerHeight,
               "the window is no larger than its page area, as no desktop browser with bars is");
  const json& frameWindow = member(member(load.seen, "iframe"), "window");
  line.require(number(frameWindow, "outerWidth") == outerWidth && number(frameWindow, "outerHeight") == outerHeight,
               "the frame sees a window of " + std::to_string(number(frameWindow, "outerWidth")) + "x" +
                   std::to_string(number(frameWindow, "outerHeight")));
  return line.done();
}

CheckLine screenLine(const LoadReport& load) {
  const json& main = member(load.seen, "main");
  const json& screen = member(main, "screen");
  const json& window = member(main, "window");
  const int width = number(screen, "width"), height = number(screen, "height");
  const int availWidth = number(screen, "availWidth"), availHeight = number(screen, "availHeight");
  const int availLeft = number(screen, "availLeft"), availTop = number(screen, "availTop");
  const json& ratio = member(screen, "devicePixelRatio");
  Line line("screen", std::to_string(width) + "x" + std::to_string(height) + ", available " +
                          std::to_string(availWidth) + "x" + std::to_string(availHeight) + ", " +
                          std::to_string(number(screen, "colorDepth")) + "-bit colour, pixel ratio " + text(ratio));
  line.require(width >= number(window, "outerWidth") && height >= number(window, "outerHeight"),
               "the screen is smaller than the window");
  line.require(availLeft >= 0 && availTop >= 0 && availLeft + availWidth <= width && availTop + availHeight <= height &&
                   availWidth > 0 && availHeight > 0,
               "the available area is not within the screen");
  line.require(member(main, "mediaQueries") == true, "the media queries do not match the screen and pixel ratio");
  line.require(member(member(load.seen, "iframe"), "screen") == screen,
               "the frame sees the screen " + text(member(member(load.seen, "iframe"), "screen")));
  line.require(member(member(load.seen, "iframe"), "mediaQueries") == true,
               "the frame's media queries do not match its screen");
  return line.done();
}

CheckLine userAgentLine(const LoadReport& load, const ExpectedIdentity& expected) {
  const std::string userAgent = text(member(member(load.seen, "main"), "userAgent"));
  Line line("user agent", userAgent);
  line.require(userAgent == expected.userAgent, "the agent started the browser with " + expected.userAgent);
  line.require(userAgent.find("Headless") == std::string::npos, "it names the headless browser");
  line.sameInAllViews(load.seen, "userAgent");
  const std::string pageHeader = headerOf(load.pageHeaders, "user-agent");
  line.require(pageHeader == userAgent, "the page's User-Agent header is " + pageHeader);
  line.require(headerOf(load.frameHeaders, "user-agent") == userAgent,
               "the frame's User-Agent header is " + headerOf(load.frameHeaders, "user-agent"));
  line.setHeaders(pageHeader == userAgent ? "User-Agent: the same" : "User-Agent: " + pageHeader);
  return line.done();
}

CheckLine clientHintsLine(const LoadReport& load) {
  const json& main = member(load.seen, "main");
  const json& brands = member(main, "brands");
  const std::string header = brandHeader(brands);
  Line line("client hints", "brands " + header + ", full versions " + brandHeader(member(main, "fullVersionList")));
  line.require(brands.is_array() && !brands.empty(), "the page has no navigator.userAgentData");
  line.sameInAllViews(load.seen, "brands");
  line.sameInAllViews(load.seen, "fullVersionList");
  line.sameInAllViews(load.seen, "mobile");
  const std::string pageHeader = headerOf(load.pageHeaders, "sec-ch-ua");
  line.require(pageHeader == header, "the page's Sec-CH-UA header is " + pageHeader);
  line.require(headerOf(load.frameHeaders, "sec-ch-ua") == header,
               "the frame's Sec-CH-UA header is " + headerOf(load.frameHeaders, "sec-ch-ua"));
  line.require(member(main, "mobile") == false && headerOf(load.pageHeaders, "sec-ch-ua-mobile") == "?0",
               "it says a mobile browser");
  // The major version of the user agent is the brands' and the full list's.
  std::smatch match;
  const std::string userAgent = text(member(main, "userAgent"));
  const std::string major =
      std::regex_search(userAgent, match, std::regex("Chrome/([0-9]+)")) ? match[1].str() : std::string();
  bool brandMatches = false, fullMatches = false;
  if (brands.is_array())
    for (const json& brand : brands) brandMatches = brandMatches || (brand.size() == 2 && text(brand[1]) == major);
  if (const json& full = member(main, "fullVersionList"); full.is_array())
    for (const json& brand : full)
      fullMatches = fullMatches || (brand.size() == 2 && text(brand[1]).rfind(major + ".", 0) == 0);
  line.require(!major.empty() && brandMatches && fullMatches,
               "no brand has the user agent's version " + (major.empty() ? std::string("(none)") : major));
  line.setHeaders("Sec-CH-UA: " + (pageHeader == header ? std::string("the same") : pageHeader));
  return line.done();
}

CheckLine platformLine(const LoadReport& load) {
  const json& main = member(load.seen, "main");
  const std::string userAgent = text(member(main, "userAgent"));
  const std::string platform = platformOf(userAgent);
  const std::string hinted = text(member(main, "uaPlatform"));
  const std::string navigatorPlatform = text(member(main, "platform"));
  Line line("platform", "navigator.platform " + navigatorPlatform + ", client hints " + hinted + ", " +
                            text(member(main, "architecture")) + "-bit");
  line.require(hinted == platform, "the user agent names " + (platform.empty() ? "no platform" : platform));
  line.require(!platform.empty() && navigatorPlatform.rfind(navigatorPlatformOf(platform), 0) == 0,
               "navigator.platform does not fit the user agent's " + platform);
  line.sameInAllViews(load.seen, "platform");
  line.sameInAllViews(load.seen, "uaPlatform");
  const std::string header = headerOf(load.pageHeaders, "sec-ch-ua-platform");
  line.require(header == "\"" + hinted + "\"", "the page's Sec-CH-UA-Platform header is " + header);
  line.require(headerOf(load.frameHeaders, "sec-ch-ua-platform") == header,
               "the frame's Sec-CH-UA-Platform header is " + headerOf(load.frameHeaders, "sec-ch-ua-platform"));
  line.setHeaders("Sec-CH-UA-Platform: " + header);
  return line.done();
}

CheckLine webdriverLine(const LoadReport& load) {
  Line line("webdriver", "navigator.webdriver " + text(member(member(load.seen, "main"), "webdriver")));
  for (const char* view : kViews) {
    const json& flag = member(member(load.seen, view), "webdriver");
    // A worker's navigator may have no such member at all.
    line.require(flag == false || (flag.is_null() && std::string(view) == "worker"),
                 viewName(view) + " sees navigator.webdriver " + text(flag));
  }
  return line.done();
}

CheckLine permissionsLine(const LoadReport& load) {
  const json& main = member(load.seen, "main");
  const json& permissions = member(main, "permissions");
  std::string seen;
  if (permissions.is_object())
    for (const auto& [name, state] : permissions.items()) seen += (seen.empty() ? "" : ", ") + name + " " + text(state);
  const std::string notification = text(member(main, "notification"));
  Line line("permissions", "Notification.permission " + notification + "; " + seen);
  // "default" is what the permissions API calls "prompt".
  for (const char* view : {"main", "iframe"}) {
    const json& one = member(load.seen, view);
    const std::string asked = text(member(member(one, "permissions"), "notifications"));
    const std::string told = text(member(one, "notification"));
    line.require(asked == (told == "default" ? "prompt" : told),
                 viewName(view) + ": Notification.permission " + told + " but the permissions API says " + asked);
  }
  // A frame of another site is denied what its page has not delegated to it
  // (Permissions Policy), as in any browser: only the worker, of the page's
  // origin, must see the same.
  line.require(member(member(load.seen, "worker"), "permissions") == permissions,
               "the worker sees " + text(member(member(load.seen, "worker"), "permissions")));
  if (permissions.is_object())
    for (const auto& [name, state] : permissions.items())
      line.require(state != "unknown", "the permissions API does not know " + name);
  return line.done();
}

CheckLine pluginsLine(const LoadReport& load) {
  const json& main = member(load.seen, "main");
  const json& plugins = member(main, "plugins");
  const json& mimeTypes = member(main, "mimeTypes");
  std::string names;
  if (plugins.is_array())
    for (const json& name : plugins) names += (names.empty() ? "" : ", ") + text(name);
  Line line("plug-ins", std::to_string(plugins.is_array() ? plugins.size() : 0) + " (" + names + "), " +
                            std::to_string(mimeTypes.is_array() ? mimeTypes.size() : 0) + " MIME types");
  line.require(plugins.is_array() && !plugins.empty() && mimeTypes.is_array() && !mimeTypes.empty(),
               "a desktop browser lists its PDF viewer's plug-ins and MIME types");
  line.sameInAllViews(load.seen, "plugins", /*workerToo=*/false);
  line.sameInAllViews(load.seen, "mimeTypes", /*workerToo=*/false);
  return line.done();
}

CheckLine tracesLine(const LoadReport& load) {
  std::string found;
  for (const char* view : {"main", "iframe"}) {
    const json& traces = member(member(load.seen, view), "traces");
    if (!traces.is_array()) found += (found.empty() ? "" : "; ") + viewName(view) + " did not look";
    else
      for (const json& trace : traces) found += (found.empty() ? "" : "; ") + viewName(view) + ": " + text(trace);
  }
  Line line("traces", found.empty() ? "no automation globals, every native is native code" : found);
  line.require(found.empty(), "the page finds what automation left");
  return line.done();
}

CheckLine rendererLine(const LoadReport& load) {
  const std::string renderer = text(member(member(load.seen, "main"), "renderer"));
  CheckLine line;
  line.name = "renderer";
  line.seen = renderer;
  static const std::regex kSoftware("SwiftShader|llvmpipe|softpipe|Software|Mesa OffScreen", std::regex::icase);
  if (renderer == "none") {
    line.verdict = Verdict::kWarning;
    line.problem = "no WebGL: pages see a browser without 3D graphics";
  } else if (std::regex_search(renderer, kSoftware)) {
    line.verdict = Verdict::kWarning;
    line.problem = "a software renderer: this machine gives the browser no GPU; the agent shows it as it is "
                   "rather than a made-up one a page could catch";
  }
  return line;
}

// The keys under which two reports differ, as "main.window.screenX".
void differences(const json& a, const json& b, const std::string& path, std::vector<std::string>& found) {
  if (a.is_object() && b.is_object()) {
    for (const auto& [key, value] : a.items())
      differences(value, b.contains(key) ? b[key] : json(), path.empty() ? key : path + "." + key, found);
    for (const auto& [key, value] : b.items())
      if (!a.contains(key)) found.push_back(path.empty() ? key : path + "." + key);
  } else if (a != b) {
    found.push_back(path);
  }
}

}  // namespace

std::vector<CheckLine> checkLoad(const LoadReport& load, const ExpectedIdentity& expected) {
  return {languagesLine(load, expected),
          localeLine(load, expected),
          timeZoneLine(load, expected),
          windowLine(load, expected),
          screenLine(load),
          userAgentLine(load, expected),
          clientHintsLine(load),
          platformLine(load),
          webdriverLine(load),
          permissionsLine(load),
          pluginsLine(load),
          tracesLine(load),
          rendererLine(load)};
}

CheckLine checkReads(const json& reads) {
  const json& frames = member(reads, "foreignFrames");
  const json& added = member(reads, "added");
  std::string found;
  if (frames.is_array())
    for (const json& frame : frames) found += (found.empty() ? "stack frames: " : "; ") + text(frame);
  if (added.is_array() && !added.empty()) found += (found.empty() ? "" : "; ") + ("new globals: " + added.dump());
  Line line("reads", found.empty() ? "the agent's reads leave no stack frame and no global the page can see" : found);
  line.require(frames.is_array() && added.is_array(), "the page did not report");
  line.require(found.empty(), "the page sees the agent's reads");
  return line.done();
}

CheckLine checkSecondLoad(const LoadReport& first, const LoadReport& second) {
  std::vector<std::string> found;
  differences(first.seen, second.seen, "", found);
  std::string list;
  for (const std::string& path : found) list += (list.empty() ? "" : ", ") + path;
  Line line("second load", found.empty() ? "the same fingerprint after a reload" : "changed: " + list);
  line.require(found.empty(), "a property changes between two loads");
  return line.done();
}

bool allAgree(const std::vector<CheckLine>& lines) {
  for (const CheckLine& line : lines)
    if (line.verdict == Verdict::kDiffers) return false;
  return true;
}

std::string formatLines(const std::vector<CheckLine>& lines) {
  std::string out;
  for (const CheckLine& line : lines) {
    const char* verdict = line.verdict == Verdict::kAgrees ? "ok" : line.verdict == Verdict::kDiffers ? "DIFFERS" : "warning";
    char head[64];
    std::snprintf(head, sizeof head, "%-13s %-8s ", line.name.c_str(), verdict);
    out += head + line.seen;
    if (!line.headers.empty()) out += "; headers: " + line.headers;
    if (!line.problem.empty()) out += "\n                       " + line.problem;
    out += "\n";
  }
  out += allAgree(lines) ? "All views agree.\n" : "Some views disagree: pages can tell.\n";
  return out;
}

json linesAsJson(const std::vector<CheckLine>& lines) {
  json checks = json::array();
  for (const CheckLine& line : lines) {
    checks.push_back({{"name", line.name},
                      {"verdict", line.verdict == Verdict::kAgrees    ? "agrees"
                                  : line.verdict == Verdict::kDiffers ? "differs"
                                                                      : "warning"},
                      {"seen", line.seen},
                      {"headers", line.headers},
                      {"problem", line.problem}});
  }
  return {{"agrees", allAgree(lines)}, {"checks", checks}};
}

}  // namespace agent::app
