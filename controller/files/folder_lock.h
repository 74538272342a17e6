// One job at a time in a job's folder: a search, an extract or an export
// holds an exclusive lock on the folder itself while it writes there (flock
// on the directory, so no file of ours appears in it). A second job on the
// same folder is refused at once instead of mixing its files into the
// first's. The lock ends with its holder, also on a kill.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "controller/status/status.h"

namespace controller {

class FolderLock {
 public:
  // Locks `directory`, which exists: kUsage when another job holds it,
  // kOutputError when it cannot be opened.
  static StatusOr<FolderLock> take(const std::string& directory);

  FolderLock() = default;  // holds nothing

 private:
  explicit FolderLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

}  // namespace controller
