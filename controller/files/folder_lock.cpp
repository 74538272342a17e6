#include "controller/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace controller {

StatusOr<FolderLock> FolderLock::take(const std::string& directory) {
  base::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Status::outputError("cannot open the directory " + directory + ": " + std::strerror(errno));
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) {
      return Status::usage(directory + " is in use by another job running now (a search, extract or farm export " +
                           "writing there): try again once it has ended");
    }
    return Status::outputError("cannot lock the directory " + directory + ": " + std::strerror(errno));
  }
  return FolderLock(std::move(fd));
}

}  // namespace controller
