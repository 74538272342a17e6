// TemporaryFolder: a new folder under the system's temporary folder, removed
// with all it holds when the object ends.
#pragma once

#include <string>

namespace base {

class TemporaryFolder {
 public:
  TemporaryFolder() = default;  // holds no folder
  // Makes "<tmp>/<prefix>-XXXXXX", readable by its owner only (mkdtemp).
  explicit TemporaryFolder(const std::string& prefix);
  ~TemporaryFolder();
  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }  // "" when it could not be made
  bool made() const { return !path_.empty(); }
  // Removes the folder now; path() is "" afterwards.
  void remove();

 private:
  std::string path_;
};

}  // namespace base
