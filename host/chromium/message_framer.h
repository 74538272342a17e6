// MessageFramer: splits the DevTools pipe's byte stream into messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::chromium {

// Each message on the pipe is a JSON text ended by a NUL byte. Chunks arrive in
// arbitrary sizes; the framer splits on NUL over raw bytes and hands out only
// whole messages, so a multi-byte character cut between two reads survives.
// Not thread-safe; one framer per stream.
class MessageFramer {
 public:
  // Appends a chunk; returns the messages completed by it, in order (without
  // their NUL).
  std::vector<std::string> feed(std::string_view chunk);
  // Bytes of an unfinished message kept for the next chunk.
  size_t pendingBytes() const { return partial_.size(); }

 private:
  std::string partial_;
};

}  // namespace host::chromium
