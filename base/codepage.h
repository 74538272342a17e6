// The system's ANSI code page (GB18030) and conversions at the edges.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Texts inside the system are byte strings in GB18030: byte-identical to GBK
// for every GBK character, and able to hold every other character too.
//
// UTF-8 (from the browser, Qt, source literals) to the code page. Invalid
// UTF-8 bytes each become U+FFFD, which GB18030 encodes (0x84 0x31 0xA4 0x37),
// so nothing is dropped silently and the result stays valid.
std::string utf8ToAnsi(std::string_view utf8);
// The same, appended to `out`.
void appendUtf8AsAnsi(std::string_view utf8, std::string& out);

// The code page to UTF-8. A byte sequence that is not GB18030 becomes U+FFFD
// per offending byte; a lone lead byte at the end also becomes U+FFFD.
std::string ansiToUtf8(std::string_view ansi);

// `text` as well-formed UTF-8: each byte that does not belong to a valid
// sequence (a page in another encoding, a cut character) becomes U+FFFD.
std::string validUtf8(std::string_view text);

// A system text written in UTF-8 source, converted once per call site:
//   static const std::string kLogout = ansi("退出");
inline std::string ansi(std::string_view utf8) { return utf8ToAnsi(utf8); }

// True when the byte starts a two-byte unit of the code page (0x80 or more).
inline bool isLeadByte(unsigned char byte) { return byte >= 0x80; }

// Bytes of the character that starts at `at` (REQUIRES: at < text.size()):
// 2 for a lead byte with a byte after it, else 1. A lone lead byte at the end
// is a character of its own, so a scan never steps past the text.
inline size_t characterLength(std::string_view text, size_t at) {
  return isLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// Offset of the first `needle` at or after `from` that starts a character,
// stepping from `from` one character at a time, so that a match never starts
// on the second byte of a two-byte character; npos when there is none. An
// empty needle is found at `from` itself when `from` is inside the text or
// just past its end.
size_t findByCharacters(std::string_view text, std::string_view needle, size_t from = 0);

}  // namespace base
