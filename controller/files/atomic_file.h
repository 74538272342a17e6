// Files that are whole or absent: written under a temporary name in the same
// folder and renamed into place, so a full disk, a kill or a crash of the
// program never leaves a partial file under the final name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "controller/status/status.h"

namespace controller {

// The temporary name of `name` while it is written: ".<name>.part".
std::string partialFileName(const std::string& name);

// Writes `bytes` to `path` as described above. Fails as kOutputError with
// the reason from the system (such as "No space left on device"); the
// temporary file is removed then.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The same for a file written piece by piece: open(), write() as often as
// needed, then commit() renames it into place. Not committed, the temporary
// file is removed when the object goes.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  Status open();
  Status write(std::string_view bytes);
  Status commit();

 private:
  Status fail(int code);

  std::filesystem::path path_;
  std::filesystem::path partial_;
  base::UniqueFd fd_;
};

// Writes all of `bytes` to `fd`, again after short writes and signals.
// False with errno set on an error (ENOSPC when nothing more would go).
bool writeAll(int fd, std::string_view bytes);

}  // namespace controller
