// The identity's words on the command line and in the environment: zone
// names, the zone a Chinese browser may not suit, and the launch flags.
#include "host/chromium/browser_identity.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace host::chromium {
namespace {

TEST(BrowserIdentity, TimeZoneNamesAreZonesOfThisMachineAndNothingElse) {
  for (const char* good : {"Asia/Shanghai", "UTC", "Etc/GMT+8", "America/Argentina/Buenos_Aires"})
    EXPECT_TRUE(isTimeZoneName(good)) << good;
  for (const char* bad : {"", "Mars/Base", "../../etc/passwd", "/etc/passwd", "Asia//Shanghai", "Asia/Shanghai/",
                          "Asia/Shanghai\n", "Asia", "Asia/./Shanghai", "zone.tab"})
    EXPECT_FALSE(isTimeZoneName(bad)) << bad;
}

TEST(BrowserIdentity, AChineseBrowserInUtcIsWorthAWord) {
  struct Case {
    const char* languages;
    const char* zone;
    bool mayNotSuit;
  };
  const Case cases[] = {
      {"zh-CN,zh", "UTC", true},          {"zh-CN,zh", "Etc/UTC", true},   {"zh-CN", "Etc/GMT", true},
      {"zh-CN,zh", "Asia/Shanghai", false}, {"en-US,en", "UTC", false},      {"zh-TW,zh", "UTC", false},
  };
  for (const Case& c : cases) {
    BrowserIdentity identity;
    identity.languages = c.languages;
    identity.timeZone = c.zone;
    EXPECT_EQ(timeZoneMayNotSuit(identity), c.mayNotSuit) << c.languages << " " << c.zone;
  }
}

TEST(BrowserIdentity, LaunchFlagsAndEnvironmentCarryEveryPart) {
  BrowserIdentity identity;
  identity.languages = "en-GB,en";
  identity.timeZone = "Europe/London";
  identity.screenWidth = 2560;
  identity.screenHeight = 1440;
  const std::vector<std::string> flags = identityArguments(identity, "Agent/1.0");
  for (const char* flag : {"--lang=en-GB", "--accept-lang=en-GB,en", "--user-agent=Agent/1.0",
                           "--screen-info={2560x1440 workAreaBottom=40}",
                           "--disable-blink-features=AutomationControlled"})
    EXPECT_NE(std::find(flags.begin(), flags.end(), flag), flags.end()) << flag;
  EXPECT_EQ(identityEnvironment(identity), std::vector<std::string>{"TZ=Europe/London"});
  identity.timeZone.clear();
  EXPECT_EQ(identityEnvironment(identity), std::vector<std::string>{});  // the machine's
  EXPECT_EQ(identity.locale(), "en-GB");
}

}  // namespace
}  // namespace host::chromium
