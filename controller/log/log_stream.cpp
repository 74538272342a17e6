#include "controller/log/log_stream.h"

#include <cstring>

#include "controller/log/log_time.h"

namespace controller {

LogLineBuffer::LogLineBuffer(std::streambuf& target, LogFile* file, Now now)
    : target_(target), file_(file), now_(std::move(now)) {}

LogLineBuffer::~LogLineBuffer() {
  // A last line without its end still goes out, as a whole line.
  std::lock_guard lock(mutex_);
  if (!line_.empty()) endLine();
}

LogLineBuffer::int_type LogLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  std::lock_guard lock(mutex_);
  take(&byte, 1);
  return c;
}

std::streamsize LogLineBuffer::xsputn(const char* text, std::streamsize count) {
  std::lock_guard lock(mutex_);
  take(text, static_cast<size_t>(count));
  return count;
}

void LogLineBuffer::take(const char* text, size_t count) {
  while (count > 0) {
    if (line_.empty()) line_ = logTime(now_()) + " ";
    const char* end = static_cast<const char*>(std::memchr(text, '\n', count));
    const size_t part = end ? static_cast<size_t>(end - text) : count;
    line_.append(text, part);
    if (!end) return;
    endLine();
    text += part + 1;
    count -= part + 1;
  }
}

void LogLineBuffer::endLine() {
  line_ += '\n';
  target_.sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
  target_.pubsync();
  if (file_) file_->write(line_);
  line_.clear();
}

}  // namespace controller
