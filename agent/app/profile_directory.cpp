/*
 * Makes a folder ready and closes it to other users where it can. Both public functions pass their
 * own wording to one helper, which creates the folder if needed, confirms that it is a directory
 * and then looks at its mode. Failures up to that point return false; trouble with the mode only
 * sets the warning.
 */
#include "agent/app/profile_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace agent::app {
namespace {

constexpr mode_t kOwnerOnly = S_IRWXU;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

std::string octal(mode_t mode) {
  // Four octal digits and the terminator fit: a directory's 040755 is masked to 0755 and printed
  // as "0755".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// `what` names the folder in messages ("profile"), `holds` what others
// could read in it.
bool preparePrivateDirectory(const std::string& path, uid_t user, const std::string& what, const std::string& holds,
                             std::string* warning, std::string* error) {
  auto tell = [](std::string* out, std::string text) {
    if (out) *out = std::move(text);
  };
  std::error_code failure;
  // True only when a folder was created, so an existing one keeps its mode until the check below.
  // Parents created on the way are not narrowed.
  if (std::filesystem::create_directories(path, failure)) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 failure);
  }
  if (failure) {
    tell(error, "cannot create the " + what + " directory " + path + ": " + failure.message());
    return false;
  }
  // stat follows symbolic links, so type, owner and mode are those of the link's target.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    tell(error, "cannot read the " + what + " directory " + path + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    tell(error, "the " + what + " " + path + " is not a directory");
    return false;
  }
  // Mode 0700 leaves no bits and is done; 0750 leaves 0050 and goes on.
  if ((status.st_mode & kOthersBits) == 0) return true;
  if (status.st_uid != user) {
    tell(warning, "the " + what + " directory " + path + " (mode " + octal(status.st_mode) + ") belongs to user " +
                      std::to_string(status.st_uid) + ", and others may read " + holds);
  } else if (::chmod(path.c_str(), kOwnerOnly) != 0) {
    tell(warning, "cannot make the " + what + " directory " + path + " private (mode " + octal(status.st_mode) +
                      "): " + std::strerror(errno));
  }
  // Also reached after a failed chmod, with the warning set.
  return true;
}

}  // namespace

bool prepareProfileDirectory(const std::string& path, uid_t user, std::string* warning, std::string* error) {
  return preparePrivateDirectory(path, user, "profile", "the login it holds", warning, error);
}

bool prepareSnapshotDirectory(const std::string& path, uid_t user, std::string* warning, std::string* error) {
  return preparePrivateDirectory(path, user, "snapshot", "the QR codes its pictures may show", warning, error);
}

}  // namespace agent::app
