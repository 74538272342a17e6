/*
 * Splits query strings and converts percent-encoded text both ways, byte by byte, so UTF-8 passes
 * through unchanged. queryValue splits first and decodes afterwards, which keeps an encoded "&" or
 * "=" inside its value.
 */
#include "marketsim/url_query.h"

#include "base/number_text.h"

namespace marketsim {

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plusIsSpace) {
      // The length test comes first, so a cut-off escape at the end, such as "%4", is copied as it
      // stands.
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && base::hexDigitValue(text[i + 1]) >= 0 &&
               base::hexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(base::hexDigitValue(text[i + 1]) * 16 + base::hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string percentEncode(std::string_view text) {
  std::string out;
  // Unsigned bytes keep the shift below from giving negative values for non-ASCII text.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += base::hexDigit(c >> 4);
      out += base::hexDigit(c);
    }
  }
  return out;
}

std::string queryValue(std::string_view query, std::string_view key, bool* found) {
  if (found) *found = false;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    size_t eq = pair.find('=');
    // Without "=", eq is npos and substr takes the whole pair as the key, so "a" counts as found
    // with an empty value.
    if (percentDecode(pair.substr(0, eq)) == key) {
      if (found) *found = true;
      return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return {};
}

}  // namespace marketsim
