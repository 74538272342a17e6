#include "controller/url_text.h"

#include "base/ascii.h"
#include "base/number_text.h"

namespace controller {
namespace {

// Length of "scheme:" at the start of `text`, 0 when it has none.
size_t schemeLength(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = base::asciiLower(text[i]);
    if (c == ':') return i > 0 ? i + 1 : 0;
    bool letter = c >= 'a' && c <= 'z';
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return 0;
  }
  return 0;
}

bool isHttp(std::string_view url) { return base::startsWithIgnoringAsciiCase(url, "http://") || base::startsWithIgnoringAsciiCase(url, "https://"); }

// "scheme://host[:port]" of an absolute address.
std::string_view originOf(std::string_view url) {
  size_t start = url.find("//");
  if (start == std::string_view::npos) return url;
  size_t end = url.find_first_of("/?#", start + 2);
  // With no delimiter after the host, end is npos and the whole address is the origin.
  return url.substr(0, end);
}

}  // namespace

bool isTaskUrl(std::string_view url, std::string* reason) {
  auto fail = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (!isHttp(url) || url.size() <= url.find("//") + 2) return fail("the URL must start with http:// or https://");
  // Unsigned, so that bytes from 0x80 up don't compare as below 0x20 and pass.
  for (unsigned char c : url) {
    if (c == '$') return fail("the URL must not contain \"$\", the agent's field separator (write it as %24)");
    if (c < 0x20 || c == 0x7F) return fail("the URL must not contain control characters");
    if (c == ' ') return fail("the URL must not contain spaces (write them as %20)");
  }
  return true;
}

std::string resolveHref(std::string_view base, std::string_view href) {
  while (!href.empty() && (href.front() == ' ' || href.front() == '\t' || href.front() == '\n' ||
                           href.front() == '\r'))
    href.remove_prefix(1);
  while (!href.empty() && (href.back() == ' ' || href.back() == '\t' || href.back() == '\n' || href.back() == '\r'))
    href.remove_suffix(1);
  if (href.empty() || href.front() == '#') return {};
  if (schemeLength(href) > 0) return isHttp(href) ? std::string(href) : std::string();
  if (href.size() >= 2 && href[0] == '/' && href[1] == '/') {
    size_t colon = base.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(base.substr(0, colon + 1)) + std::string(href);
  }
  if (href.front() == '/') return std::string(originOf(base)) + std::string(href);
  std::string_view withoutFragment = base.substr(0, base.find('#'));
  if (href.front() == '?') return std::string(withoutFragment.substr(0, withoutFragment.find('?'))) + std::string(href);
  // A relative path replaces the last segment of the base path.
  std::string_view path = withoutFragment.substr(0, withoutFragment.find('?'));
  std::string_view origin = originOf(base);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash < origin.size()) return std::string(origin) + "/" + std::string(href);
  return std::string(path.substr(0, slash + 1)) + std::string(href);
}

std::string taskSafeUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    // "%" is not in the list, so escapes already present are not encoded twice.
    if (c == '$' || c == ' ' || c < 0x20 || c == 0x7F) {
      out += '%';
      out += base::hexDigit(c >> 4);
      out += base::hexDigit(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace controller
