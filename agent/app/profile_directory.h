// The browser's profile folder, made ready before the browser starts. It
// holds the marketplace login, so it is for its owner only.
#pragma once

#include <sys/types.h>

#include <string>

namespace agent::app {

struct ProfileCheck {
  bool usable = false;
  std::string warning;  // to show, even when usable
  std::string error;    // why it is not usable
};

// Creates the folder (and its parents) with mode 0700 when it does not
// exist. An existing folder owned by `user` that others may enter is
// tightened to 0700; one owned by someone else is used as it is, with a
// warning when others may enter it.
ProfileCheck prepareProfileDirectory(const std::string& path, uid_t user);

}  // namespace agent::app
