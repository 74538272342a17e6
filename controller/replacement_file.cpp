/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, so
 * readers see the old content or the new, not a mixture. The calls go open, write as often as
 * needed, then commit; without a successful commit the destructor deletes the temporary file.
 */
#include "controller/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace controller {
namespace {

std::string reasonOf(int error) { return std::strerror(error); }

}  // namespace

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)) {}

ReplacementFile::~ReplacementFile() {
  if (!temporary_.empty() && !committed_) ::unlink(temporary_.c_str());
}

bool ReplacementFile::open(std::string* error) {
  static std::atomic<unsigned> counter{0};
  // The process id and counter keep concurrent writers apart, for example list.json.tmp-42-0.
  // Staying in the target's directory lets rename work, as it cannot cross file systems.
  temporary_ = path_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  fd_.reset(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd_.valid()) {
    if (error) *error = "cannot write " + temporary_ + ": " + reasonOf(errno);
    // Stops the destructor from deleting a file that this object did not create.
    temporary_.clear();
    return false;
  }
  return true;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return sets no errno, so one is supplied for the caller's message.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReplacementFile::write(std::string_view bytes, std::string* error) {
  if (fd_.valid() && writeAll(fd_.get(), bytes)) return true;
  if (error) *error = "cannot write " + path_ + (fd_.valid() ? ": " + reasonOf(errno) : std::string());
  return false;
}

bool ReplacementFile::commit(std::string* error) {
  if (!fd_.valid()) {
    if (error) *error = "cannot write " + path_;
    return false;
  }
  // Syncing first keeps the target's name from pointing at data not yet on disk. release gives up
  // the descriptor, so it is not closed twice.
  if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0) {
    if (error) *error = "cannot write " + path_ + ": " + reasonOf(errno);
    return false;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    if (error) *error = "cannot replace " + path_ + ": " + reasonOf(errno);
    return false;
  }
  committed_ = true;
  return true;
}

bool replaceFile(const std::string& path, std::string_view content, std::string* error) {
  ReplacementFile file(path);
  return file.open(error) && file.write(content, error) && file.commit(error);
}

}  // namespace controller
