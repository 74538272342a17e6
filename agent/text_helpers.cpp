/*
 * Text helpers that count in bytes, with positions starting at 1 and -1 for "not found". splitText
 * advances by whole characters of the code page, while midText and leftText cut at byte counts.
 * extractBetween combines the others, passing findText's positions straight to midText.
 */
#include "agent/text_helpers.h"

#include "base/codepage.h"

namespace agent {

int textLength(std::string_view text) { return static_cast<int>(text.size()); }

int findText(std::string_view text, std::string_view needle, int start) {
  if (start < 1) start = 1;
  // Also covers an empty text, where even position 1 lies past the end.
  if (static_cast<size_t>(start) > text.size()) return -1;
  const size_t found = base::findByCharacters(text, needle, static_cast<size_t>(start - 1));
  return found == std::string_view::npos ? -1 : static_cast<int>(found + 1);
}

std::string midText(std::string_view text, int start, int count) {
  if (start < 1 || static_cast<size_t>(start) > text.size() || count <= 0) return std::string();
  // substr stops at the end of the text: "abcd" from 3 with count 5 gives "cd".
  return std::string(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

std::string leftText(std::string_view text, int count) {
  if (count <= 0) return std::string();
  return std::string(text.substr(0, static_cast<size_t>(count)));
}

// Bytes compare as unsigned, so those from 0x80 up order after ASCII. When one text is the
// beginning of the other, the shorter comes first.
int compareText(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// "a$b" and "a$b$" both give two fields, since nothing is added after a final separator; "a$$b"
// keeps its empty middle field.
std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  if (separator.empty()) {
    fields.emplace_back(text);
    return fields;
  }
  size_t cut = 0, p = 0;
  while (p < text.size()) {
    if (text.compare(p, separator.size(), separator) == 0) {
      fields.emplace_back(text.substr(cut, p - cut));
      p += separator.size();
      cut = p;
    } else {
      // Stepping over a whole character keeps the second byte of a double-byte character from
      // being mistaken for a separator.
      p += base::characterLength(text, p);
    }
  }
  if (cut < text.size()) fields.emplace_back(text.substr(cut));
  return fields;
}

std::string numberText(int number) { return std::to_string(number); }

std::string extractBetween(std::string_view text, std::string_view leftMarker, std::string_view rightMarker,
                           const ExtractOptions& options) {
  const int left = findText(text, leftMarker, options.startPosition.value_or(1));
  if (left == -1) return std::string();
  // With "a=12;" and the markers "a=" and ";", left is 1, start 3, right 5 and length 2, which
  // gives "12".
  const int start = left + textLength(leftMarker);
  // Set as soon as the left marker is found, even if the right one is missing; contentLength needs
  // both markers but is set before a rejection for length.
  if (options.contentStart) *options.contentStart = start;
  const int right = findText(text, rightMarker, start);
  if (right == -1) return std::string();
  const int length = right - start;
  if (options.contentLength) *options.contentLength = length;
  // Without a maxLength the limit is 0, so rejectLonger then turns down any non-empty content.
  if (options.rejectLonger && length > options.maxLength.value_or(0)) return std::string();
  std::string content = midText(text, start, length);
  if (options.maxLength) content = leftText(content, *options.maxLength);
  return content;
}

}  // namespace agent
