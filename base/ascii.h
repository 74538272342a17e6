// ASCII case folding: the system folds the letters A-Z alone, and only where
// they stand as characters of the code page. The second byte of a two-byte
// character is never a letter, even where it has the value of one.
#pragma once

#include <string>
#include <string_view>

#include "base/codepage.h"

namespace base {

// One byte: A-Z lowered, every other byte as it is. For ASCII protocol text
// (HTTP, URL schemes) where no two-byte characters occur.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with the letters A-Z lowered; two-byte characters pass through intact.
inline std::string lowerAscii(std::string_view text) {
  std::string result(text);
  for (size_t i = 0; i < result.size(); i += characterLength(result, i)) result[i] = asciiLower(result[i]);
  return result;
}

// True when the texts are the same but for the case of A-Z: two-byte
// characters must be equal byte for byte.
inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i += characterLength(a, i)) {
    if (characterLength(a, i) == 2 ? a.compare(i, 2, b.substr(i, 2)) != 0 : asciiLower(a[i]) != asciiLower(b[i]))
      return false;
  }
  return true;
}

// True when `text` begins with `prefix`, the case of A-Z ignored.
inline bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace base
