// A stream of log lines: each line written to it goes out whole, after the
// time it was begun at (log_time.h) and a space, to the stream it stands in
// for (standard error or output) and to the --log-file when there is one.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "controller/log/log_file.h"

namespace controller {

class LogLineBuffer : public std::streambuf {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;
  // `target` and `file` (null for none) outlive the buffer.
  LogLineBuffer(std::streambuf& target, LogFile* file, Now now = std::chrono::system_clock::now);
  ~LogLineBuffer() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  void take(const char* text, size_t count);  // with the lock held
  void endLine();

  std::streambuf& target_;
  LogFile* file_;
  Now now_;
  std::mutex mutex_;  // lines may come from several threads
  std::string line_;  // the line begun, with its time in front; "" between lines
};

class LogStream : public std::ostream {
 public:
  LogStream(std::ostream& target, LogFile* file) : std::ostream(nullptr), buffer_(*target.rdbuf(), file) {
    rdbuf(&buffer_);
  }

 private:
  LogLineBuffer buffer_;
};

}  // namespace controller
