/*
 * Cuts a byte stream into messages ended by NUL, holding the unfinished tail between calls, so
 * chunks must be fed in stream order.
 */
#include "host/chromium/message_framer.h"

#include <cstring>

namespace host::chromium {

std::vector<std::string> MessageFramer::feed(std::string_view chunk) {
  std::vector<std::string> messages;
  while (!chunk.empty()) {
    const void* nul = std::memchr(chunk.data(), '\0', chunk.size());
    if (!nul) {
      partial_.append(chunk);
      break;
    }
    size_t length = static_cast<size_t>(static_cast<const char*>(nul) - chunk.data());
    // Feeding "ab\0cd" returns "ab" and keeps "cd"; a later "e\0" returns "cde".
    if (partial_.empty()) {
      messages.emplace_back(chunk.substr(0, length));
    } else {
      partial_.append(chunk.substr(0, length));
      messages.push_back(std::move(partial_));
      partial_.clear();
    }
    chunk.remove_prefix(length + 1);
  }
  return messages;
}

}  // namespace host::chromium
