// The kept user agent is read back only for the executable, build and kernel
// it was learnt from, and only whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "base/temporary_folder.h"
#include "host/chromium/own_user_agent_cache.h"

namespace {

using host::chromium::OwnUserAgent;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

TEST(OwnUserAgentCache, AKeptAnswerIsReadOnlyForTheExecutableItCameFrom) {
  base::TemporaryFolder folder("user-agent-cache");
  const std::string executable = folder.path() + "/chromium", other = folder.path() + "/chrome";
  writeText(executable, "build 1");
  writeText(other, "build 1");
  const std::string file = folder.path() + "/cache/user-agent.json";
  OwnUserAgent own{"Mozilla/5.0 HeadlessChrome/156.0.0.0", "Linux x86_64", {{"brands", nlohmann::json::array()}}};
  ASSERT_TRUE(host::chromium::writeOwnUserAgent(file, executable, own));
  EXPECT_EQ(std::filesystem::status(folder.path() + "/cache").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  OwnUserAgent read;
  ASSERT_TRUE(host::chromium::readOwnUserAgent(file, executable, read));
  EXPECT_EQ(read.userAgent, own.userAgent);
  EXPECT_EQ(read.navigatorPlatform, own.navigatorPlatform);
  EXPECT_EQ(read.metadata, own.metadata);
  // Another executable's answer is kept beside it.
  OwnUserAgent second{"Mozilla/5.0 HeadlessChrome/157.0.0.0", "Linux x86_64", nlohmann::json::object()};
  ASSERT_TRUE(host::chromium::writeOwnUserAgent(file, other, second));
  ASSERT_TRUE(host::chromium::readOwnUserAgent(file, executable, read));
  EXPECT_EQ(read.userAgent, own.userAgent);
  ASSERT_TRUE(host::chromium::readOwnUserAgent(file, other, read));
  EXPECT_EQ(read.userAgent, second.userAgent);
  std::filesystem::remove(file);

  struct Case {
    const char* what;
    std::function<void()> change;
    std::string executable;
  };
  const std::vector<Case> cases = {
      {"another executable", [] {}, other},
      {"a new build of the same size",
       [&] {
         writeText(executable, "build 2");
         const timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
         ::utimensat(AT_FDCWD, executable.c_str(), times, 0);
       },
       executable},
      {"a missing executable", [] {}, folder.path() + "/gone"},
      {"a cut file", [&] { writeText(file, "{\"executable\": \""); }, executable},
      {"a file without the user agent",
       [&] {
         const nlohmann::json entry = {{"executable", host::chromium::executableStamp(executable)},
                                       {"platform", "Linux x86_64"}, {"metadata", nlohmann::json::object()}};
         writeText(file, nlohmann::json{{std::filesystem::canonical(executable).string(), entry}}.dump());
       },
       executable},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host::chromium::writeOwnUserAgent(file, executable, own)) << c.what;
    c.change();
    OwnUserAgent untouched;
    EXPECT_FALSE(host::chromium::readOwnUserAgent(file, c.executable, untouched)) << c.what;
    EXPECT_TRUE(untouched.userAgent.empty()) << c.what;
  }
  // Nowhere to write: said, not thrown.
  writeText(folder.path() + "/plain", "");
  EXPECT_FALSE(host::chromium::writeOwnUserAgent(folder.path() + "/plain/user-agent.json", executable, own));
  EXPECT_FALSE(host::chromium::writeOwnUserAgent("", executable, own));
}

}  // namespace
