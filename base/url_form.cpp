#include "base/url_form.h"

#include "base/ascii.h"
#include "base/number_text.h"

namespace base {
namespace {

// Where the path of "scheme://host..." starts; 0 for an address without an
// authority, whose every byte is encoded alike.
size_t pathStart(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || url.substr(colon + 1, 2) != "//") return 0;
  for (size_t i = 0; i < colon; ++i) {
    const char c = asciiLower(url[i]);
    const bool letter = c >= 'a' && c <= 'z';
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return 0;
  }
  const size_t end = url.find_first_of("/?#", colon + 3);
  return end == std::string_view::npos ? url.size() : end;
}

}  // namespace

std::string browserFormUrl(std::string_view url) {
  const size_t start = pathStart(url);
  std::string out(url.substr(0, start));
  out.reserve(url.size());
  for (unsigned char c : url.substr(start)) {
    if (c >= 0x80 || c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>') {
      out += '%';
      out += hexDigit(c >> 4);
      out += hexDigit(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool sameUrl(std::string_view a, std::string_view b) {
  const std::string left = browserFormUrl(a), right = browserFormUrl(b);
  if (left.size() != right.size()) return false;
  size_t escapeDigits = 0;  // hex digits of an escape still to come
  for (size_t i = 0; i < left.size(); ++i) {
    const bool digit = escapeDigits > 0;
    escapeDigits = left[i] == '%' ? 2 : digit ? escapeDigits - 1 : 0;
    if (left[i] != right[i] && !(digit && asciiLower(left[i]) == asciiLower(right[i]))) return false;
  }
  return true;
}

}  // namespace base
