#include "base/task_url.h"

#include "base/ascii.h"

namespace base {
namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isValidPort(std::string_view port) {
  if (port.size() > 5) return port.find_first_not_of('0') == std::string_view::npos;  // leading zeros
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

bool isValidHostName(std::string_view host) {
  for (size_t i = 0; i < host.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("[]<>^|").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '%' && (i + 2 >= host.size() || !isHexDigit(host[i + 1]) || !isHexDigit(host[i + 2]))) return false;
  }
  return true;
}

}  // namespace

TaskUrlFault taskUrlFault(std::string_view url) {
  if (!startsWithIgnoringAsciiCase(url, "http://") && !startsWithIgnoringAsciiCase(url, "https://"))
    return TaskUrlFault::kNotWebAddress;
  std::string_view authority = url.substr(url.find("://") + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return TaskUrlFault::kBadHost;
    if (authority.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return TaskUrlFault::kBadHost;
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return TaskUrlFault::kBadHost;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const size_t colon = authority.find(':');
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    const std::string_view host = authority.substr(0, colon);
    if (host.empty()) return TaskUrlFault::kNoHost;
    if (!isValidHostName(host)) return TaskUrlFault::kBadHost;
  }
  return isValidPort(port) ? TaskUrlFault::kNone : TaskUrlFault::kBadPort;
}

const char* taskUrlFaultText(TaskUrlFault fault) {
  switch (fault) {
    case TaskUrlFault::kNone:
      return "";
    case TaskUrlFault::kNotWebAddress:
      return "must start with http:// or https://";
    case TaskUrlFault::kNoHost:
      return "has no host";
    case TaskUrlFault::kBadHost:
      return "has a host that does not parse (a bad escape, a bracket that is not an IPv6 address, or a character "
             "such as \"<\" or \"|\")";
    case TaskUrlFault::kBadPort:
      return "has a port that is not a number from 0 to 65535";
  }
  return "";
}

}  // namespace base
