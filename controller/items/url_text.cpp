#include "controller/items/url_text.h"

#include <vector>

#include "base/ascii.h"
#include "base/number_text.h"
#include "base/task_url.h"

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
  return url.substr(0, end);
}

std::string_view trimmedSpace(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// `path` (from its "/" up to any query or fragment) with "." and ".."
// segments worked out, as browsers do.
std::string withoutDotSegments(std::string_view path) {
  size_t end = path.find_first_of("?#");
  std::string_view rest = end == std::string_view::npos ? std::string_view() : path.substr(end);
  path = path.substr(0, end);
  std::vector<std::string_view> segments;
  size_t start = 1;  // after the leading "/"
  bool trailingSlash = false;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    bool last = slash == std::string_view::npos;
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      trailingSlash = last;
    } else {
      segments.push_back(segment);
      trailingSlash = false;
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  if (trailingSlash || out.empty()) out += '/';
  return out + std::string(rest);
}

}  // namespace

Status checkTaskUrl(std::string_view url) {
  auto fail = [](const std::string& why) { return Status::usage(why); };
  // What the agent would refuse first, in its own terms; then what cannot
  // travel inside a task.
  if (const base::TaskUrlFault fault = base::taskUrlFault(url); fault != base::TaskUrlFault::kNone)
    return fail(std::string("the URL ") + base::taskUrlFaultText(fault));
  for (unsigned char c : url) {
    if (c == '$') return fail("the URL must not contain \"$\", the agent's field separator (write it as %24)");
    if (c < 0x20 || c == 0x7F) return fail("the URL must not contain control characters");
    if (c == ' ') return fail("the URL must not contain spaces (write them as %20)");
  }
  return {};
}

std::string absoluteUrl(std::string_view base, std::string_view href) {
  href = trimmedSpace(href);
  if (schemeLength(href) > 0 || schemeLength(base) == 0 || base.find("//") == std::string_view::npos) {
    return std::string(href);
  }
  std::string_view withoutFragment = base.substr(0, base.find('#'));
  if (href.empty()) return std::string(withoutFragment);
  if (href.front() == '#') return std::string(withoutFragment) + std::string(href);
  if (href.size() >= 2 && href[0] == '/' && href[1] == '/') {
    return std::string(base.substr(0, schemeLength(base))) + std::string(href);
  }
  std::string_view origin = originOf(base);
  if (href.front() == '?') return std::string(withoutFragment.substr(0, withoutFragment.find('?'))) + std::string(href);
  std::string path;
  if (href.front() == '/') {
    path = std::string(href);
  } else {
    // A relative path replaces the last segment of the base path.
    std::string_view basePath = withoutFragment.substr(0, withoutFragment.find('?')).substr(origin.size());
    size_t slash = basePath.rfind('/');
    path = (slash == std::string_view::npos ? std::string("/") : std::string(basePath.substr(0, slash + 1))) +
           std::string(href);
  }
  return std::string(origin) + withoutDotSegments(path);
}

std::string resolveHref(std::string_view base, std::string_view href) {
  href = trimmedSpace(href);
  if (href.empty() || href.front() == '#') return {};
  if (schemeLength(href) > 0) return isHttp(href) ? std::string(href) : std::string();
  return absoluteUrl(base, href);
}

std::string taskSafeUrl(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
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
