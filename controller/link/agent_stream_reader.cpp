#include "controller/link/agent_stream_reader.h"

#include <algorithm>
#include <cstring>

#include "controller/link/agent_protocol.h"

namespace controller {
namespace {

using protocol::kLoggedInHead;
using protocol::kLoggedOutHead;
using protocol::kNotLoggedInHead;
using protocol::kPageHead;
using protocol::kPollHead;
constexpr std::string_view kHeads[] = {kPollHead, kNotLoggedInHead, kLoggedInHead, kPageHead,
                                       kLoggedOutHead};

// Reserving more than this up front is left to the string's own growth, so a
// large declared length costs memory only as its bytes arrive.
constexpr uint64_t kMaxReserve = 16u << 20;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLead(char c) { return static_cast<unsigned char>(c) >= 0x80; }

size_t countDigits(std::string_view s, size_t from, size_t limit) {
  size_t n = 0;
  while (from + n < s.size() && n <= limit && isDigit(s[from + n])) ++n;
  return n;
}

AgentMessage makeMessage(AgentMessageKind kind, std::string text = {}, uint64_t length = 0) {
  AgentMessage message;
  message.kind = kind;
  message.text = std::move(text);
  message.declaredLength = length;
  return message;
}

}  // namespace

AgentStreamReader::AgentStreamReader(uint64_t maxPageBytes) : maxPageBytes_(maxPageBytes) {}

void AgentStreamReader::feed(std::string_view bytes, std::vector<AgentMessage>& out) {
  run(bytes, false, out);
}

void AgentStreamReader::flushIdle(std::vector<AgentMessage>& out) {
  if (state_ != State::kScan || carry_.size() < 3 || !carry_.starts_with(protocol::kRegistrationHead)) return;
  size_t digits = countDigits(carry_, 2, kMaxPidDigits);
  if (digits + 2 != carry_.size() || digits > kMaxPidDigits) return;
  out.push_back(makeMessage(AgentMessageKind::kRegistration, carry_.substr(2)));
  carry_.clear();
}

void AgentStreamReader::finish(std::vector<AgentMessage>& out) {
  std::string rest = std::move(carry_);
  carry_.clear();
  for (;;) {
    if (state_ != State::kScan) {
      flushText(out);
      out.push_back(makeMessage(AgentMessageKind::kBadPage, {}, declared_));
      rest.insert(0, page_);
      page_.clear();
      state_ = State::kScan;
    }
    run(rest, true, out);
    rest.clear();
    if (state_ == State::kScan) break;
  }
}

void AgentStreamReader::run(std::string_view bytes, bool atEnd, std::vector<AgentMessage>& out) {
  std::string joined;
  std::string_view input = bytes;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    carry_.clear();
    joined.append(bytes);
    input = joined;
  }
  for (;;) {
    size_t used = process(input, atEnd, out);
    if (!rescanPending_) {
      carry_.assign(input.substr(used));
      break;
    }
    // A bad page: its body bytes come first again, then the unread rest.
    rescanPending_ = false;
    std::string again = std::move(rescan_);
    rescan_.clear();
    again.append(input.substr(used));
    joined = std::move(again);
    input = joined;
  }
  flushText(out);
}

size_t AgentStreamReader::process(std::string_view input, bool atEnd, std::vector<AgentMessage>& out) {
  size_t i = 0;
  while (i < input.size()) {
    if (state_ == State::kBody) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, input.size() - i));
      page_.append(input.data() + i, take);
      i += take;
      remaining_ -= take;
      if (remaining_ == 0) state_ = State::kClose;
      continue;
    }
    if (state_ == State::kClose) {
      flushText(out);
      state_ = State::kScan;
      if (input[i] == '$') {
        out.push_back(makeMessage(AgentMessageKind::kPage, std::move(page_), declared_));
        page_.clear();
        ++i;
        continue;
      }
      out.push_back(makeMessage(AgentMessageKind::kBadPage, {}, declared_));
      rescan_ = std::move(page_);
      page_.clear();
      rescanPending_ = true;
      return i;
    }
    size_t used = 0;
    AgentMessage message;
    switch (matchAt(input.substr(i), atEnd, used, message)) {
      case Match::kMessage:
        flushText(out);
        out.push_back(std::move(message));
        i += used;
        continue;
      case Match::kPageHead:
        flushText(out);
        i += used;
        page_.clear();
        page_.reserve(static_cast<size_t>(std::min(declared_, kMaxReserve)));
        state_ = remaining_ == 0 ? State::kClose : State::kBody;
        continue;
      case Match::kNeedMore:
        return i;
      case Match::kNone:
        break;
    }
    // Unrecognised bytes up to the next possible message start. A lead byte
    // takes its trail byte with it, as the agent's own texts are scanned.
    size_t end = i;
    do {
      if (isLead(input[end])) {
        if (end + 1 >= input.size() && !atEnd) break;  // trail byte still to come
        end += std::min<size_t>(2, input.size() - end);
      } else {
        ++end;
      }
    } while (end < input.size() && input[end] != 'A' && input[end] != 'j');
    if (end == i) return i;
    text_.append(input.data() + i, end - i);
    i = end;
  }
  return i;
}

AgentStreamReader::Match AgentStreamReader::matchAt(std::string_view in, bool atEnd, size_t& used,
                                                    AgentMessage& message) {
  const Match short_ = atEnd ? Match::kNone : Match::kNeedMore;
  if (in[0] == 'j') {
    if (in.size() < 2) return short_;
    if (in[1] != 'r') return Match::kNone;
    size_t digits = countDigits(in, 2, kMaxPidDigits);
    if (digits > kMaxPidDigits) return Match::kNone;
    // The process id has no terminator: it ends at the next non-digit, or at
    // the end of the stream.
    if (2 + digits == in.size() && !atEnd) return Match::kNeedMore;
    if (digits == 0) return Match::kNone;
    message = makeMessage(AgentMessageKind::kRegistration, std::string(in.substr(2, digits)));
    used = 2 + digits;
    return Match::kMessage;
  }
  if (in[0] != 'A') return Match::kNone;

  std::string_view head;
  bool partial = false;
  for (std::string_view candidate : kHeads) {
    size_t n = std::min(in.size(), candidate.size());
    if (in.compare(0, n, candidate.substr(0, n)) != 0) continue;
    if (n == candidate.size()) {
      head = candidate;
      break;
    }
    partial = true;
  }
  if (head.empty()) return partial ? short_ : Match::kNone;

  if (head == kPollHead || head == kNotLoggedInHead || head == kLoggedOutHead) {
    AgentMessageKind kind = head == kPollHead          ? AgentMessageKind::kPoll
                            : head == kNotLoggedInHead ? AgentMessageKind::kNotLoggedIn
                                                       : AgentMessageKind::kLoggedOut;
    message = makeMessage(kind);
    used = head.size();
    return Match::kMessage;
  }

  const size_t start = head.size();
  if (head == kLoggedInHead) {
    // A GB18030 trail byte is never "$", so the first "$" ends the nickname.
    size_t window = std::min(in.size() - start, kMaxNicknameBytes + 1);
    const void* dollar = std::memchr(in.data() + start, '$', window);
    if (!dollar) return window > kMaxNicknameBytes ? Match::kNone : short_;
    size_t end = static_cast<size_t>(static_cast<const char*>(dollar) - in.data());
    message = makeMessage(AgentMessageKind::kLoggedIn, std::string(in.substr(start, end - start)));
    used = end + 1;
    return Match::kMessage;
  }

  // Page head: the length in decimal, then "$".
  size_t digits = countDigits(in, start, kMaxLengthDigits);
  if (digits > kMaxLengthDigits) return Match::kNone;
  if (start + digits == in.size()) return short_;
  if (digits == 0 || in[start + digits] != '$') return Match::kNone;
  uint64_t length = 0;
  for (size_t k = 0; k < digits; ++k) length = length * 10 + static_cast<uint64_t>(in[start + k] - '0');
  used = start + digits + 1;
  if (length > maxPageBytes_) {
    message = makeMessage(AgentMessageKind::kBadPage, {}, length);
    return Match::kMessage;
  }
  declared_ = length;
  remaining_ = length;
  return Match::kPageHead;
}

void AgentStreamReader::flushText(std::vector<AgentMessage>& out) {
  if (text_.empty()) return;
  out.push_back(makeMessage(AgentMessageKind::kText, std::move(text_)));
  text_.clear();
}

}  // namespace controller
