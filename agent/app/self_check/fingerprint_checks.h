// The self-check's verdicts: what a page, a frame of another site and a
// worker saw of the browser, held against each other, against the request
// headers and against what the agent was told to show.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/app/self_check/check_page_server.h"

namespace agent::app {

// What the agent means pages to see.
struct ExpectedIdentity {
  std::string languages;  // "zh-CN,zh"
  std::string timeZone;   // resolved: "Asia/Shanghai", never ""
  std::string userAgent;  // as the browser was started with it
  int viewWidth = 0;      // the main view's page area, CSS pixels
  int viewHeight = 0;
};

struct CheckLine {
  enum class Verdict { kAgrees, kDiffers, kWarning };
  std::string name;     // "languages", "time zone", ...
  Verdict verdict = Verdict::kAgrees;
  std::string seen;     // what the page saw (the frame and worker alike unless said)
  std::string headers;  // what the request headers said; "" where none speak
  std::string problem;  // why it differs, or the warning; "" when it agrees
};

// What one load gave: the page's report of the three views, and the headers
// of the page's and the frame's requests.
struct LoadReport {
  nlohmann::json seen;  // {"main": {...}, "iframe": {...}, "worker": {...}}
  RequestHeaders pageHeaders;
  RequestHeaders frameHeaders;
};

// One line each: languages, locale, time zone, window, screen, user agent,
// client hints, platform, webdriver, permissions, plug-ins, automation traces,
// renderer (a warning for a software renderer).
std::vector<CheckLine> checkLoad(const LoadReport& load, const ExpectedIdentity& expected);

// The page's report after the agent's reads: stack frames of no script of
// the page that its traps caught, and globals that appeared.
CheckLine checkReads(const nlohmann::json& reads);

// The second load against the first: the same fingerprint, field by field.
CheckLine checkSecondLoad(const LoadReport& first, const LoadReport& second);

// True when no line differs (warnings allowed).
bool allAgree(const std::vector<CheckLine>& lines);

// "languages    ok       page: ...; headers: ..." lines, one per check.
std::string formatLines(const std::vector<CheckLine>& lines);
// {"agrees": bool, "checks": [{"name", "verdict", "seen", "headers", "problem"}]}
nlohmann::json linesAsJson(const std::vector<CheckLine>& lines);

}  // namespace agent::app
