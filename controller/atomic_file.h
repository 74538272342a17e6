// Files that are whole or absent: written under a temporary name in the same
// folder and renamed into place, so a full disk, a kill or a crash of the
// program never leaves a partial file under the final name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace controller {

// The temporary name of `name` while it is written: ".<name>.part".
std::string partialFileName(const std::string& name);

// Writes `bytes` to `path` as described above. False with `error` set (the
// reason from the system, such as "No space left on device") on failure;
// the temporary file is removed then.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error);

}  // namespace controller
