// PipeTransport: the DevTools pipe (we write the browser's fd 3, read its fd 4).
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/chromium/message_framer.h"
#include "host/chromium/transport.h"
#include "base/unique_fd.h"

namespace host::chromium {

// Reads on an I/O thread of its own (64 KiB chunks, NUL framing); writes from
// any thread under a lock. Also drains the browser's stderr (optional fd) and
// keeps its last lines for the log. SIGPIPE is ignored process-wide once a
// pipe transport exists, so a write to a dead browser fails instead of killing
// the program.
class PipeTransport : public Transport {
 public:
  // Takes ownership of the fds. `stderrFd` may be invalid.
  PipeTransport(base::UniqueFd toBrowser, base::UniqueFd fromBrowser, base::UniqueFd browserStderr);
  ~PipeTransport() override;

  void start(MessageHandler onMessage, ClosedHandler onClosed) override;
  bool send(std::string_view message) override;
  void close() override;

  // The browser's last stderr lines (at most 40), oldest first. Any thread.
  std::vector<std::string> recentStderr() const;

 private:
  void readLoop();
  void keepStderr(std::string_view chunk);

  base::UniqueFd toBrowser_, fromBrowser_, stderr_;
  base::UniqueFd wake_;  // eventfd: close() wakes the reader
  MessageHandler onMessage_;
  ClosedHandler onClosed_;
  std::thread reader_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> broken_{false};
  std::mutex writeMutex_;  // guards: writes to the browser's pipe, one message at a time
  mutable std::mutex stderrMutex_;  // guards: stderrPartial_, stderrLines_
  std::string stderrPartial_;
  std::deque<std::string> stderrLines_;
};

}  // namespace host::chromium
