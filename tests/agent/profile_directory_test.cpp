// The profile folder made ready before the browser starts: created private,
// tightened when ours, a warning when someone else's is open to others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/app/profile_directory.h"
#include "base/temporary_folder.h"

namespace {

using agent::app::prepareProfileDirectory;

class ProfileDirectoryTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temporary_.made()); }
  std::string folder(mode_t mode) {
    const std::string path = root_ + "/profile";
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), mode);
    return path;
  }
  static mode_t modeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }
  base::TemporaryFolder temporary_{"agent-profile"};
  const std::string& root_ = temporary_.path();
};

TEST_F(ProfileDirectoryTest, FoldersEndPrivateWhenOursAndWarnWhenOthersOpenTheirs) {
  const uid_t me = ::geteuid();
  struct Case {
    const char* what;
    mode_t before;  // 0: the folder does not exist
    bool ours;
    mode_t after;
    bool warns;
  };
  const Case cases[] = {
      {"new", 0, true, 0700, false},
      {"ours, open to all", 0777, true, 0700, false},
      {"ours, open to the group", 0750, true, 0700, false},
      {"ours, private", 0700, true, 0700, false},
      {"someone else's, open to all", 0777, false, 0777, true},
      {"someone else's, private", 0700, false, 0700, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root_ + "/profile");
    const std::string path = c.before ? folder(c.before) : root_ + "/profile/nested";
    std::string warning, error;
    EXPECT_TRUE(prepareProfileDirectory(path, c.ours ? me : me + 1, &warning, &error)) << error;
    EXPECT_EQ(modeOf(path), c.after);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    if (c.warns) {
      EXPECT_NE(warning.find(path), std::string::npos) << warning;
    }
  }
}

TEST_F(ProfileDirectoryTest, AFileInItsPlaceIsRefused) {
  const std::string path = root_ + "/profile";
  std::ofstream(path) << "not a folder";
  std::string error;
  EXPECT_FALSE(prepareProfileDirectory(path, ::geteuid(), nullptr, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
