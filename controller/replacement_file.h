// ReplacementFile: writes a file under a temporary name beside it and puts
// it in place with one rename, so that readers see the old file or the new
// one whole, never a part. Not committed, the temporary file is removed.
#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace controller {

class ReplacementFile {
 public:
  explicit ReplacementFile(std::string path);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file; false with `error` when it cannot.
  bool open(std::string* error);
  // Appends `bytes`; false with `error` on a write error (disk full).
  bool write(std::string_view bytes, std::string* error);
  // Flushes to disk and renames over the file's path.
  bool commit(std::string* error);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;
  base::UniqueFd fd_;
  bool committed_ = false;
};

// Writes all of `bytes` to `fd`, again after short writes and signals.
// False with errno set on an error.
bool writeAll(int fd, std::string_view bytes);

// The whole of `path` replaced by `content` in one step.
bool replaceFile(const std::string& path, std::string_view content, std::string* error);

}  // namespace controller
