// Two agents on one machine: each browser has a profile of its own (a second
// browser on a profile in use is refused), and a page sees the same of both,
// none of what it left with the other, and nothing of ours in its world.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/temporary_folder.h"
#include "host/automation.h"
#include "host/chromium/browser.h"
#include "host/chromium/chromium_browser_control.h"
#include "host/chromium/headless_desktop.h"
#include "host/chromium/own_user_agent_cache.h"
#include "tests/support/browser_fixture.h"

namespace {

using host::ObjectHolder;
using host::chromium::Browser;
using host::chromium::BrowserSettings;
using host::chromium::ChromiumBrowserControl;
using host::chromium::HeadlessDesktop;
using test_support::BrowserFixture;
using test_support::evaluated;
using test_support::fx;

// One agent's browser as the agent starts it: its identity, its profile.
struct AgentBrowser {
  explicit AgentBrowser(const std::string& profile) {
    BrowserSettings settings;
    settings.profileDirectory = profile;
    settings.extraArguments = {"--host-resolver-rules=MAP *.test 127.0.0.1"};
    settings.callTimeoutMs = 10000;
    settings.identity = host::chromium::BrowserIdentity{};
    browser = std::make_unique<Browser>(settings);
    desktop.setBrowser(browser.get());
  }

  // Opens `url` in a new window; null when it does not complete in time.
  std::unique_ptr<ChromiumBrowserControl> open(const std::string& url) {
    auto control = std::make_unique<ChromiumBrowserControl>(*browser, desktop.windows(),
                                                            desktop.windows().createWindow(0, "AgentWindow"));
    control->browserNavigate(url);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (control->browserReadyState() != host::kReadyStateComplete) {
      if (std::chrono::steady_clock::now() > deadline) return nullptr;
      desktop.processPendingEvents();
    }
    return control;
  }

  std::unique_ptr<Browser> browser;
  HeadlessDesktop desktop;
};

// What the page sees after the agent read it as it reads a listing.
std::string viewAfterOurReads(ChromiumBrowserControl& control) {
  ObjectHolder document;
  control.browserDocument(document);
  EXPECT_NE(document.readObject("body").readText("innerHTML").find("what ties its visitors"), std::string::npos);
  return evaluated(control, "view()");
}

TEST(AgentProfiles, TwoAgentsShowAPageNothingOfOursThatTiesThemTogether) {
  fx().server().addPage("/visitor.html", fx().pageFile(HOST_CHROMIUM_TEST_PAGES "/visitor.html"));
  const std::string url = fx().url("/visitor.html");
  base::TemporaryFolder profileA("agent-a"), profileB("agent-b");
  AgentBrowser a(profileA.path()), b(profileB.path());

  auto pageA = a.open(url);
  ASSERT_TRUE(pageA);
  const std::string untouched = evaluated(*pageA, "view()");  // before any read of ours
  const std::string seenA = viewAfterOurReads(*pageA);
  EXPECT_EQ(seenA, untouched) << "our reads changed what the page sees";
  EXPECT_NE(seenA.find("\\\"cookie\\\":\\\"\\\""), std::string::npos) << seenA;
  EXPECT_EQ(evaluated(*pageA, "mark()"), "\"visitor=first\"");

  // The other agent's browser: the same machine and options, nothing the
  // site left with the first.
  auto pageB = b.open(url);
  ASSERT_TRUE(pageB);
  EXPECT_EQ(viewAfterOurReads(*pageB), seenA);
  // The first agent's browser keeps its own mark in its own profile.
  auto againA = a.open(url);
  ASSERT_TRUE(againA);
  EXPECT_EQ(evaluated(*againA, "document.cookie + ' ' + localStorage.getItem('visitor')"), "\"visitor=first first\"");

  // A third browser on the first agent's profile is refused while it runs.
  BrowserSettings shared;
  shared.profileDirectory = profileA.path();
  Browser third(shared);
  std::string error;
  EXPECT_FALSE(third.start(&error));
  EXPECT_NE(error.find("the profile " + profileA.path() + " is in use by process"), std::string::npos) << error;
}

// The first start asks a probe browser and keeps its answer; a later one
// takes the kept answer (made recognisable here) without a probe.
TEST(AgentProfiles, TheBrowsersOwnUserAgentIsAskedOnceAndKept) {
  base::TemporaryFolder folder("agent-user-agent");
  const std::string cache = folder.path() + "/cache/user-agent.json";
  const std::string executable = host::chromium::findChromiumExecutable("");
  BrowserSettings settings;
  settings.identity = host::chromium::BrowserIdentity{};
  settings.ownUserAgentCache = cache;

  settings.profileDirectory = folder.path() + "/first";
  std::string asked;
  {
    Browser first(settings);
    ASSERT_TRUE(first.start());
    asked = first.userAgent();
  }
  host::chromium::OwnUserAgent kept;
  ASSERT_TRUE(host::chromium::readOwnUserAgent(cache, executable, kept));
  EXPECT_EQ(host::chromium::withoutHeadlessMarker(kept.userAgent), asked);
  EXPECT_NE(asked.find("Chrome/"), std::string::npos) << asked;

  kept.userAgent += " (kept)";
  ASSERT_TRUE(host::chromium::writeOwnUserAgent(cache, executable, kept));
  settings.profileDirectory = folder.path() + "/second";
  Browser second(settings);
  ASSERT_TRUE(second.start());
  EXPECT_EQ(second.userAgent(), asked + " (kept)");
  ChromiumBrowserControl control(second, fx().desktop().windows(), fx().desktop().windows().createWindow(0, "Kept"));
  EXPECT_EQ(evaluated(control, "navigator.userAgent"), "\"" + asked + " (kept)\"");
}

}  // namespace
