#include "controller/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

namespace controller {

std::string partialFileName(const std::string& name) { return "." + name + ".part"; }

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  const std::filesystem::path partial = path.parent_path() / partialFileName(path.filename().string());
  auto fail = [&](int code) {
    if (error) *error = "cannot write " + path.string() + ": " + std::strerror(code);
    ::unlink(partial.c_str());
    return false;
  };
  base::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return fail(errno);
  for (size_t written = 0; written < bytes.size();) {
    ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    written += static_cast<size_t>(n);
  }
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(partial.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

}  // namespace controller
