// Text helpers of element queries: searches by characters of the code page,
// full-width folding, numbers as C reads them, and the
// parsed form of a query.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace page {

// Positions below are byte offsets; a byte of 0x80 or more starts a two-byte
// character whose second byte is never taken for "[", "]", "=" or the start
// of a match. A lone lead byte at the end stands for itself.

// Offset of the first character `c`, or npos.
size_t findCharacter(std::string_view text, char c);
// Offset of the last character `c`, or npos.
size_t findLastCharacter(std::string_view text, char c);
// Offset of the first occurrence of `needle` starting at a character, or npos.
// An empty needle is found at 0.
size_t findText(std::string_view text, std::string_view needle);
// `text` with every occurrence of `pattern` (found by characters) removed.
std::string removeAll(std::string_view text, std::string_view pattern);
// The full-width forms A3A1-A3FE turned into ASCII 0x21-0x7E and A1A1 into a
// space; everything else unchanged.
std::string foldFullWidth(std::string_view text);

// atoi as C reads it: leading white space, a sign, decimal digits; saturates
// at the int range. Stops at a zero byte.
int atoiLikeC(std::string_view text);
// atof as C reads it (strtod in the "C" locale): decimal and hexadecimal
// forms, "inf", "nan"; 0 when no number starts the text.
double atofLikeC(std::string_view text);
// A number read from the page, truncated toward zero into the int range
// (NaN: 0).
int truncatedInt(double value);

// An element query taken apart as the lookup reads it.
struct ParsedQuery {
  std::string query;       // the query after the index suffix was removed
  int index = 0;           // the match index (from the argument or the suffix)
  bool hasAttribute = false;  // the query held "="
  // hasAttribute:
  std::string attribute;   // before the first "=", lower-cased
  std::string value;       // after the first "=", as written
  std::string property;    // the property to read: "class" becomes "classname", "?" removed
  bool containment = false;   // "?" in front, or classname, src, href
  // !hasAttribute: when position is 0 the query is the tag and the position
  // is `index`; otherwise the candidates are those of the tag argument.
  double position = 0;     // atof of the query, truncated toward zero
};

// Reads the index suffix (only when `index` is 0), splits at the first "=",
// and names the property and the comparison. Never fails: any bytes give a
// result.
ParsedQuery parseElementQuery(std::string_view query, int index);

// True when `text` matches `loweredValue`: containment (an empty value occurs
// in every non-empty text) or equality, ASCII case ignored.
bool propertyMatches(std::string_view text, std::string_view loweredValue, bool containment);

}  // namespace page
