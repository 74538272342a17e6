#include "base/temporary_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <utility>

namespace base {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::error_code unusable;  // $TMPDIR names no folder
  std::filesystem::path root = std::filesystem::temp_directory_path(unusable);
  if (unusable) root = "/tmp";
  std::string pattern = (root / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data())) path_ = std::move(pattern);
}

TemporaryFolder::~TemporaryFolder() { remove(); }

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TemporaryFolder::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace base
