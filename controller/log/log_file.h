// The --log-file of the controller: opened once, in append mode, and
// written a whole line at a time, so that several programs (or the log of
// standard output and that of standard error) can share one file.
#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "controller/status/status.h"

namespace controller {

class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens FILE for appending, creating it (mode 0666 less the umask) when it
  // does not exist. Fails (kUsage) saying why not.
  Status open(const std::string& path);
  bool opened() const { return fd_.valid(); }

  // Appends one whole line (given with its line break) in one write; a
  // failure (a full disk) is not retried and does not stop the program.
  void write(std::string_view line);

 private:
  base::UniqueFd fd_;
};

}  // namespace controller
