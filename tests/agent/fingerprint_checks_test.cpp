// The self-check's verdicts on fed-in reports: a browser whose views agree
// passes every line; each single disagreement a guarded site looks for fails
// its own line, and only that line.
#include "agent/app/self_check/fingerprint_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace agent::app {
namespace {

using json = nlohmann::json;

const char kUserAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36";

// [[brand, version], ...] as the page reports brands (an initializer list of
// pairs would make a JSON object).
json brandList(std::initializer_list<std::pair<const char*, const char*>> brands) {
  json list = json::array();
  for (const auto& [brand, version] : brands) list.push_back(json::array({brand, version}));
  return list;
}

// What the page, its frame of another site and its worker see of a browser
// whose views agree (as this machine's Chromium reports them).
json agreeingViews() {
  json common = {
      {"languages", "zh-CN,zh"},
      {"language", "zh-CN"},
      {"intlLocales", "zh-CN zh-CN zh-CN"},
      {"timeZone", "Asia/Shanghai"},
      {"offsets", {480, 480}},
      {"zoneOffsets", {480, 480}},
      {"userAgent", kUserAgent},
      {"platform", "Linux x86_64"},
      {"webdriver", false},
      {"brands", brandList({{"Not:A-Brand", "8"}, {"Chromium", "156"}})},
      {"mobile", false},
      {"uaPlatform", "Linux"},
      {"fullVersionList", brandList({{"Not:A-Brand", "8.0.0.0"}, {"Chromium", "156.0.8078.159"}})},
      {"architecture", "x86 64"},
      {"permissions", {{"notifications", "prompt"}, {"geolocation", "prompt"}, {"camera", "prompt"}}},
  };
  json window = common;
  window["notification"] = "default";
  window["window"] = {{"outerWidth", 1032}, {"outerHeight", 727}, {"innerWidth", 1032},
                      {"innerHeight", 640}, {"screenX", 20},     {"screenY", 20}};
  window["screen"] = {{"width", 1920},     {"height", 1080}, {"availWidth", 1920}, {"availHeight", 1040},
                      {"availLeft", 0},    {"availTop", 0},  {"colorDepth", 24},   {"devicePixelRatio", 1}};
  window["mediaQueries"] = true;
  window["plugins"] = {"PDF Viewer", "Chrome PDF Viewer"};
  window["mimeTypes"] = {"application/pdf", "text/pdf"};
  window["renderer"] = "ANGLE (Intel, Mesa Intel(R) UHD Graphics 620)";
  window["traces"] = json::array();
  json frame = window;
  frame["window"]["innerWidth"] = 300;
  frame["window"]["innerHeight"] = 150;
  // A frame of another site is denied what its page did not delegate.
  frame["notification"] = "denied";
  frame["permissions"] = {{"notifications", "denied"}, {"geolocation", "denied"}, {"camera", "denied"}};
  json worker = common;
  worker.erase("webdriver");
  return {{"main", window}, {"iframe", frame}, {"worker", worker}};
}

LoadReport agreeingLoad() {
  RequestHeaders headers = {{"accept-language", "zh-CN,zh;q=0.9"},
                            {"user-agent", kUserAgent},
                            {"sec-ch-ua", "\"Not:A-Brand\";v=\"8\", \"Chromium\";v=\"156\""},
                            {"sec-ch-ua-mobile", "?0"},
                            {"sec-ch-ua-platform", "\"Linux\""}};
  return {agreeingViews(), headers, headers};
}

ExpectedIdentity expected() { return {"zh-CN,zh", "Asia/Shanghai", kUserAgent, 1032, 640}; }

// The names of the lines that differ.
std::vector<std::string> differing(const std::vector<CheckLine>& lines) {
  std::vector<std::string> names;
  for (const CheckLine& line : lines)
    if (line.verdict == CheckLine::Verdict::kDiffers) names.push_back(line.name + ": " + line.problem);
  return names;
}

TEST(FingerprintChecks, AgreeingViewsPassEveryLine) {
  const std::vector<CheckLine> lines = checkLoad(agreeingLoad(), expected());
  EXPECT_EQ(differing(lines), std::vector<std::string>{});
  EXPECT_TRUE(allAgree(lines));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines.back().name, "renderer");
  EXPECT_EQ(lines.back().verdict, CheckLine::Verdict::kAgrees);
  const std::string text = formatLines(lines);
  EXPECT_NE(text.find("time zone     ok       Asia/Shanghai, UTC+08:00"), std::string::npos) << text;
  EXPECT_NE(text.find("All views agree."), std::string::npos);
  EXPECT_EQ(linesAsJson(lines)["agrees"], true);
}

TEST(FingerprintChecks, EachDisagreementFailsItsOwnLine) {
  struct Case {
    const char* line;
    std::function<void(LoadReport&)> spoil;
  };
  const Case cases[] = {
      {"languages", [](LoadReport& r) { r.seen["worker"]["languages"] = "en-US"; }},
      {"languages", [](LoadReport& r) { r.pageHeaders["accept-language"] = "en-US,en;q=0.9"; }},
      {"locale", [](LoadReport& r) { r.seen["main"]["intlLocales"] = "en-US zh-CN zh-CN"; }},
      {"locale", [](LoadReport& r) { r.seen["iframe"]["intlLocales"] = "en-US en-US en-US"; }},
      {"time zone", [](LoadReport& r) { r.seen["worker"]["timeZone"] = "UTC"; }},
      {"time zone", [](LoadReport& r) { r.seen["main"]["offsets"] = {0, 0}; }},
      {"window", [](LoadReport& r) { r.seen["main"]["window"]["outerHeight"] = 640; }},
      {"window", [](LoadReport& r) { r.seen["main"]["window"]["innerWidth"] = 1000; }},
      {"screen", [](LoadReport& r) { r.seen["main"]["screen"]["height"] = 700; }},
      {"screen", [](LoadReport& r) { r.seen["iframe"]["screen"]["width"] = 800; }},
      {"screen", [](LoadReport& r) { r.seen["main"]["screen"]["availHeight"] = 1200; }},
      {"screen", [](LoadReport& r) { r.seen["main"]["mediaQueries"] = false; }},
      {"user agent", [](LoadReport& r) { r.seen["worker"]["userAgent"] = "HeadlessChrome/156"; }},
      {"user agent", [](LoadReport& r) { r.frameHeaders["user-agent"] = "curl/8"; }},
      {"client hints", [](LoadReport& r) { r.seen["worker"]["fullVersionList"] = json::array(); }},
      {"client hints", [](LoadReport& r) { r.pageHeaders["sec-ch-ua"] = "\"HeadlessChrome\";v=\"156\""; }},
      {"platform", [](LoadReport& r) { r.seen["main"]["platform"] = "Win32"; }},
      {"platform", [](LoadReport& r) { r.frameHeaders["sec-ch-ua-platform"] = "\"Windows\""; }},
      {"webdriver", [](LoadReport& r) { r.seen["iframe"]["webdriver"] = true; }},
      {"permissions", [](LoadReport& r) { r.seen["main"]["notification"] = "denied"; }},
      {"permissions", [](LoadReport& r) { r.seen["worker"]["permissions"]["camera"] = "granted"; }},
      {"plug-ins", [](LoadReport& r) { r.seen["main"]["plugins"] = json::array(); }},
      {"traces", [](LoadReport& r) { r.seen["iframe"]["traces"] = {"global cdc_adoQpoasnfa76pfcZLmcfl"}; }},
  };
  for (const Case& c : cases) {
    LoadReport load = agreeingLoad();
    c.spoil(load);
    const std::vector<std::string> names = differing(checkLoad(load, expected()));
    ASSERT_EQ(names.size(), 1u) << c.line << ": " << ::testing::PrintToString(names);
    EXPECT_EQ(names[0].substr(0, names[0].find(':')), c.line) << names[0];
  }
}

// A user agent of another browser or platform than the one that runs: the
// client hints and navigator.platform give it away.
TEST(FingerprintChecks, AUserAgentOfAnotherBrowserDisagreesWithItsClientHints) {
  const std::string windows = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/120.0.0.0 Safari/537.36";
  LoadReport load = agreeingLoad();
  for (const char* view : {"main", "iframe", "worker"}) load.seen[view]["userAgent"] = windows;
  load.pageHeaders["user-agent"] = load.frameHeaders["user-agent"] = windows;
  ExpectedIdentity identity = expected();
  identity.userAgent = windows;
  const std::vector<std::string> names = differing(checkLoad(load, identity));
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0].rfind("client hints: no brand has the user agent's version 120", 0), 0u) << names[0];
  EXPECT_EQ(names[1].rfind("platform:", 0), 0u) << names[1];
}

TEST(FingerprintChecks, ASoftwareRendererIsAWarningNotADisagreement) {
  LoadReport load = agreeingLoad();
  load.seen["main"]["renderer"] = "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)";
  const std::vector<CheckLine> lines = checkLoad(load, expected());
  EXPECT_EQ(lines.back().verdict, CheckLine::Verdict::kWarning);
  EXPECT_NE(lines.back().problem.find("software renderer"), std::string::npos);
  EXPECT_TRUE(allAgree(lines));
  EXPECT_EQ(linesAsJson(lines)["checks"].back()["verdict"], "warning");
}

TEST(FingerprintChecks, ReadsAndSecondLoad) {
  EXPECT_EQ(checkReads({{"foreignFrames", json::array()}, {"added", json::array()}}).verdict,
            CheckLine::Verdict::kAgrees);
  const CheckLine seen = checkReads({{"foreignFrames", {"body: at run (<anonymous>:1:2)"}}, {"added", json::array()}});
  EXPECT_EQ(seen.verdict, CheckLine::Verdict::kDiffers);
  EXPECT_NE(seen.seen.find("<anonymous>:1:2"), std::string::npos);
  EXPECT_EQ(checkReads({{"foreignFrames", json::array()}, {"added", {"__bridge"}}}).verdict,
            CheckLine::Verdict::kDiffers);
  // No report at all is no pass.
  EXPECT_EQ(checkReads(json::object()).verdict, CheckLine::Verdict::kDiffers);

  LoadReport first = agreeingLoad(), second = agreeingLoad();
  EXPECT_EQ(checkSecondLoad(first, second).verdict, CheckLine::Verdict::kAgrees);
  second.seen["worker"]["architecture"] = "arm 64";
  second.seen["main"].erase("plugins");
  const CheckLine changed = checkSecondLoad(first, second);
  EXPECT_EQ(changed.verdict, CheckLine::Verdict::kDiffers);
  EXPECT_NE(changed.seen.find("worker.architecture"), std::string::npos) << changed.seen;
  EXPECT_NE(changed.seen.find("main.plugins"), std::string::npos) << changed.seen;
}

}  // namespace
}  // namespace agent::app
