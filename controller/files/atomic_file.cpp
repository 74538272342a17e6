#include "controller/files/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace controller {

std::string partialFileName(const std::string& name) { return "." + name + ".part"; }

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

AtomicFile::AtomicFile(std::filesystem::path path)
    : path_(std::move(path)), partial_(path_.parent_path() / partialFileName(path_.filename().string())) {}

AtomicFile::~AtomicFile() {
  if (fd_.valid()) {
    fd_.reset();
    ::unlink(partial_.c_str());
  }
}

Status AtomicFile::fail(int code) {
  fd_.reset();
  ::unlink(partial_.c_str());
  return Status::outputError("cannot write " + path_.string() + ": " + std::strerror(code));
}

Status AtomicFile::open() {
  fd_.reset(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  return fd_.valid() ? Status() : fail(errno);
}

Status AtomicFile::write(std::string_view bytes) {
  if (!fd_.valid()) return fail(EBADF);
  return writeAll(fd_.get(), bytes) ? Status() : fail(errno);
}

Status AtomicFile::commit() {
  if (!fd_.valid()) return fail(EBADF);
  if (::close(fd_.release()) != 0) return fail(errno);
  if (::rename(partial_.c_str(), path_.c_str()) != 0) return fail(errno);
  return {};
}

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  AtomicFile file(path);
  if (Status opened = file.open(); !opened.ok()) return opened;
  if (Status written = file.write(bytes); !written.ok()) return written;
  return file.commit();
}

}  // namespace controller
