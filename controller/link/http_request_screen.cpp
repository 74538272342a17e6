#include "controller/link/http_request_screen.h"

#include <cstddef>

#include "base/ascii.h"

namespace controller {
namespace {

constexpr std::string_view kMethods[] = {"GET ",    "POST ",  "PUT ",     "HEAD ",  "DELETE ",
                                         "OPTIONS ", "PATCH ", "CONNECT ", "TRACE ", "PRI "};
constexpr std::string_view kHeaders[] = {"host:", "content-length:", "content-type:", "user-agent:",
                                         "origin:", "connection:", "accept:", "transfer-encoding:"};
// Far more than any request line and its first headers.
constexpr size_t kLookAt = 8192;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A line break followed by a header name the agent never sends.
bool carriesHeaders(std::string_view bytes) {
  for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    for (std::string_view header : kHeaders)
      if (startsWithNoCase(bytes.substr(at + 1), header)) return true;
  }
  return false;
}

// The first line ends with the protocol version of a request line.
bool firstLineIsRequestLine(std::string_view bytes) {
  size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view line = bytes.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t version = line.rfind(" HTTP/");
  return version != std::string_view::npos && version + 7 <= line.size();
}

}  // namespace

FirstBytes screenFirstBytes(std::string_view bytes, bool complete) {
  bytes = bytes.substr(0, kLookAt);
  if (bytes.empty()) return complete ? FirstBytes::kAgentLike : FirstBytes::kUndecided;
  // The agent's own first messages: a registration or a poll.
  if (bytes.substr(0, 2) == "jr" || bytes.substr(0, 3) == "A00") return FirstBytes::kAgentLike;
  bool maybeMethod = false;
  for (std::string_view method : kMethods) {
    if (bytes.substr(0, method.size()) == method) return FirstBytes::kHttp;
    if (bytes.size() < method.size() && method.substr(0, bytes.size()) == bytes) maybeMethod = true;
  }
  if (firstLineIsRequestLine(bytes) || carriesHeaders(bytes)) return FirstBytes::kHttp;
  if (complete || bytes.size() >= kLookAt) return FirstBytes::kAgentLike;
  // Wait for a whole first line (or the peer's silence) before deciding.
  if (maybeMethod || bytes.find('\n') == std::string_view::npos) return FirstBytes::kUndecided;
  return FirstBytes::kAgentLike;
}

}  // namespace controller
