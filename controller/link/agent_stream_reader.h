// AgentStreamReader: cuts the byte stream of one agent connection into
// messages. The agent frames nothing, and TCP may split or join its writes,
// so messages are recognised by their own shape: fixed heads, the nickname up
// to its "$", and a page body read by its declared byte length.
//
// Bytes that start no known message are collected and reported as one kText
// message per feed (free text typed into the agent arrives this way). A page
// whose byte after its L body bytes is not the closing "$" is reported as
// kBadPage and its body bytes are scanned again, so the reader finds the
// messages that followed and never stays out of step.
//
// Not thread-safe; one reader per connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controller/link/agent_message.h"

namespace controller {

class AgentStreamReader {
 public:
  // Page answers declaring more than `maxPageBytes` are rejected as kBadPage
  // at once, so a corrupt length cannot make the reader buffer without bound.
  explicit AgentStreamReader(uint64_t maxPageBytes = kDefaultMaxPageBytes);

  static constexpr uint64_t kDefaultMaxPageBytes = 256ull << 20;
  static constexpr size_t kMaxNicknameBytes = 1024;
  static constexpr size_t kMaxPidDigits = 10;
  static constexpr size_t kMaxLengthDigits = 12;

  // Consumes the next bytes of the stream; complete messages are appended to
  // `out` in stream order.
  void feed(std::string_view bytes, std::vector<AgentMessage>& out);

  // The stream is quiet: a registration whose digits ran to the end of the
  // data so far is complete (the process id has no terminator).
  void flushIdle(std::vector<AgentMessage>& out);

  // The stream has ended: whatever is left is reported (an unfinished page
  // as kBadPage, then its bytes and any other rest scanned as usual).
  void finish(std::vector<AgentMessage>& out);

  // True while a page body is being collected.
  bool inPage() const { return state_ != State::kScan; }

 private:
  enum class State { kScan, kBody, kClose };
  enum class Match { kMessage, kPageHead, kNeedMore, kNone };

  // Scans `input` from the start; returns how many bytes it consumed. Bytes
  // not consumed are a possible message head cut off by the end of input.
  size_t process(std::string_view input, bool atEnd, std::vector<AgentMessage>& out);
  // Tries to read one message at the start of `input`.
  Match matchAt(std::string_view input, bool atEnd, size_t& used, AgentMessage& message);
  void flushText(std::vector<AgentMessage>& out);
  void run(std::string_view bytes, bool atEnd, std::vector<AgentMessage>& out);

  uint64_t maxPageBytes_;
  State state_ = State::kScan;
  uint64_t declared_ = 0;   // L of the page being read
  uint64_t remaining_ = 0;  // body bytes still to come
  std::string page_;        // body bytes so far
  std::string carry_;       // an unfinished message head from the last feed
  std::string text_;        // unrecognised bytes not yet reported
  std::string rescan_;      // body bytes of a bad page, to be scanned again
  bool rescanPending_ = false;
};

}  // namespace controller
