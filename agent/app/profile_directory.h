// The folders the agent keeps for its owner only, made ready before the
// browser starts: the browser's profile holds the marketplace login, and
// the snapshots of the browser views may show a QR code that logs in.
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

// The same for the folder of the browser views' snapshots.
ProfileCheck prepareSnapshotDirectory(const std::string& path, uid_t user);

}  // namespace agent::app
