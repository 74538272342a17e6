// Text operations of the agent. Texts are byte strings in the ANSI code page
// (GB18030); a byte of 0x80 or more starts a two-byte unit. Positions count
// bytes from 1 and -1 means not found. All comparisons are case-sensitive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

int textLength(std::string_view text);

// Position of the first match at or after `start` (below 1 counts as 1), or
// -1; a start beyond the last byte gives -1. Steps over two-byte units, so a
// match never starts on the second byte of one.
int findText(std::string_view text, std::string_view needle, int start = 1);

// At most `count` bytes from `start` on; "" when start is below 1 or beyond
// the last byte, or count <= 0.
std::string midText(std::string_view text, int start, int count);

// The first `count` bytes (all of a shorter text); "" when count <= 0.
std::string leftText(std::string_view text, int count);

// -1, 0 or 1 by unsigned bytes; a text that ends first is the smaller.
int compareText(std::string_view a, std::string_view b);

// Splits at each separator, stepping over two-byte units. Fields between two
// separators count even when empty; the text after the last separator is a
// field only when not empty. An empty text gives no fields, an empty
// separator the whole text.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

std::string numberText(int number);

// Optional inputs and outputs of extractBetween. Outputs keep what was
// written to them before an early return.
struct ExtractOptions {
  std::optional<int> startPosition = std::nullopt;
  int* contentLength = nullptr;  // out: bytes between the markers
  std::optional<int> maxLength = std::nullopt;
  int* contentStart = nullptr;  // out: position right after the left marker
  bool rejectLonger = false;    // "" when the content is longer than maxLength
};

// The text between the first `leftMarker` (at or after the start position)
// and the first `rightMarker` after it; "" when either is missing.
std::string extractBetween(std::string_view text, std::string_view leftMarker, std::string_view rightMarker,
                           const ExtractOptions& options = {});

}  // namespace agent
