/*
 * Checks how an element query is split into attribute, value, property name, index and numeric
 * position, and the text helpers for that work. A table fixes the exact result for known forms,
 * and a random test then checks rules that must hold for any bytes. The helper tests cover
 * searching by character instead of by byte, C-style number reading and property comparison. Many
 * inputs are raw two-byte sequences, since a second byte may look like "[", "]" or "=".
 */
#include "page/query_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "base/ascii.h"
#include "base/codepage.h"

namespace page {
namespace {

using base::ansi;

// One row of the table: the query and the index passed in, followed by the expected fields of the
// result.
struct ParseCase {
  std::string query;
  // A nonzero index wins over a suffix and leaves the text whole: "div[1]" with 2 gives index 2
  // and keeps "div[1]", while with 0 it gives index 1 and "div".
  int index;
  bool hasAttribute;
  std::string attribute, value, property;
  // In the table this is true for class, className, src, href and names that start with "?", and
  // false for other names such as id or title.
  bool containment;
  int expectedIndex;
  std::string rest;   // query after the index suffix
  // The number read from a query without an attribute, cut to a whole number: " 2.9" gives 2,
  // "0.5" gives 0 and text such as "div" gives 0. It is read after the suffix is gone, so "3[1]"
  // gives 3.
  double position;
};

// The suffix is removed as the text "[n]" rebuilt from the number that was read, wherever it
// occurs. So "a[1]b[1]" becomes "ab", while "x[99999999999]" is clamped to INT_MAX, whose text is
// not in the query, and stays whole.
TEST(ParseElementQuery, FormsAndSuffixes) {
  const ParseCase cases[] = {
      {"id=J_SubmitQuick", 0, true, "id", "J_SubmitQuick", "id", false, 0, "id=J_SubmitQuick", 0},
      {ansi("?innerText=下一页"), 0, true, "?innertext", ansi("下一页"), "innertext", true, 0,
       ansi("?innerText=下一页"), 0},
      {"??inner?Text=x", 0, true, "??inner?text", "x", "innertext", true, 0, "??inner?Text=x", 0},
      {"CLASS=btn", 0, true, "class", "btn", "classname", true, 0, "CLASS=btn", 0},
      {"className=btn", 0, true, "classname", "btn", "classname", true, 0, "className=btn", 0},
      {"Src=a.png", 0, true, "src", "a.png", "src", true, 0, "Src=a.png", 0},
      {"href=/x", 0, true, "href", "/x", "href", true, 0, "href=/x", 0},
      {"title=abc", 0, true, "title", "abc", "title", false, 0, "title=abc", 0},
      {"cl?ass=abc", 0, true, "cl?ass", "abc", "cl?ass", false, 0, "cl?ass=abc", 0},
      {"name=a=b", 0, true, "name", "a=b", "name", false, 0, "name=a=b", 0},
      {"id=", 0, true, "id", "", "id", false, 0, "id=", 0},
      {"=x", 0, true, "", "x", "", false, 0, "=x", 0},
      {"title=abc[2]", 0, true, "title", "abc", "title", false, 2, "title=abc", 0},
      {"div[1]", 0, false, "", "", "", false, 1, "div", 0},
      {"div[1]", 2, false, "", "", "", false, 2, "div[1]", 0},
      {"[2]", 0, false, "", "", "", false, 2, "", 0},
      {"a[1]b[1]", 0, false, "", "", "", false, 1, "ab", 0},
      {"x[-1]", 0, false, "", "", "", false, -1, "x", 0},
      {"]x[", 0, false, "", "", "", false, 0, "]x[", 0},
      {"x[abc]", 0, false, "", "", "", false, 0, "x[abc]", 0},
      {"x[99999999999]", 0, false, "", "", "", false, INT_MAX, "x[99999999999]", 0},
      // Full-width digits are read as numbers, but "[2]" is not in the text.
      {"x[\xA3\xB2]", 0, false, "", "", "", false, 2, "x[\xA3\xB2]", 0},
      // The "[" is the second byte of a two-byte character: no suffix.
      {"\x81[1]", 0, false, "", "", "", false, 0, "\x81[1]", 0},
      {"3", 0, false, "", "", "", false, 0, "3", 3},
      {"3[1]", 0, false, "", "", "", false, 1, "3", 3},
      {"\xA3\xB3\xA3\xB2", 0, false, "", "", "", false, 0, "\xA3\xB3\xA3\xB2", 32},
      {"\xA1\xA1" "7", 0, false, "", "", "", false, 0, "\xA1\xA1" "7", 7},
      {" 2.9", 0, false, "", "", "", false, 0, " 2.9", 2},
      {"-4", 0, false, "", "", "", false, 0, "-4", -4},
      {"0x10", 0, false, "", "", "", false, 0, "0x10", 16},
      {"0", 0, false, "", "", "", false, 0, "0", 0},
      {"0.5", 0, false, "", "", "", false, 0, "0.5", 0},
      {"div", 0, false, "", "", "", false, 0, "div", 0},
      {"", 0, false, "", "", "", false, 0, "", 0},
  };
  for (const ParseCase& c : cases) {
    // The rows share the same expectation lines, so the trace tells which query failed.
    SCOPED_TRACE(c.query + " / " + std::to_string(c.index));
    ParsedQuery parsed = parseElementQuery(c.query, c.index);
    EXPECT_EQ(parsed.hasAttribute, c.hasAttribute);
    EXPECT_EQ(parsed.attribute, c.attribute);
    EXPECT_EQ(parsed.value, c.value);
    EXPECT_EQ(parsed.property, c.property);
    EXPECT_EQ(parsed.containment, c.containment);
    EXPECT_EQ(parsed.index, c.expectedIndex);
    EXPECT_EQ(parsed.query, c.rest);
    EXPECT_EQ(parsed.position, c.position);
  }
}

// The byte 0x81 starts a two-byte character and takes the next byte with it. In the first case it
// swallows the "A", so only "B" is left and "AB" is not found; with one more "A" the match starts
// at offset 2.
TEST(QueryText, SearchesGoByCharacters) {
  EXPECT_EQ(findText("\x81" "AB", "AB"), std::string_view::npos);
  EXPECT_EQ(findText("\x81" "AAB", "AB"), 2u);
  EXPECT_EQ(findText("abc", ""), 0u);
  EXPECT_EQ(findCharacter("\x81=a=", '='), 3u);
  // The last "]" belongs to the character begun by 0x81, which leaves the one at offset 0.
  EXPECT_EQ(findLastCharacter("]a\x81]", ']'), 0u);
  EXPECT_EQ(removeAll("\x81[1][1]", "[1]"), "\x81[1]");
  // Second bytes from 0xA1 to 0xFE after 0xA3 fold to ASCII by subtracting 0x80, so 0xC1 becomes
  // "A" (0x41). The pair A1 A1 becomes a space, and A3 A0 lies just below the range and is kept.
  EXPECT_EQ(foldFullWidth("\xA3\xC1\xA3\xA1\xA1\xA1\xA3\xA0\xA3\xFE"), "A! \xA3\xA0~");
}

TEST(QueryText, NumbersAsCReadsThem) {
  // Reading stops at the first byte that does not fit, so "- 1" is 0 because the sign must touch
  // the digits. The last text is built with an explicit length to keep its embedded NUL, which
  // also ends the number.
  const std::pair<std::string, int> integers[] = {
      {"12abc", 12}, {" \t-3", -3}, {"+4", 4}, {"", 0}, {"x1", 0}, {"- 1", 0},
      {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {std::string("1\0" "2", 3), 1},
  };
  for (const auto& [text, expected] : integers) EXPECT_EQ(atoiLikeC(text), expected) << text;
  const std::pair<std::string, double> numbers[] = {
      {"2.5x", 2.5}, {"  -1e2", -100}, {"", 0}, {"abc", 0}, {"0x10", 16}, {".5", 0.5}, {"1e", 1},
  };
  for (const auto& [text, expected] : numbers) EXPECT_EQ(atofLikeC(text), expected) << text;
  // NaN compares unequal even to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isinf(atofLikeC("inf")));
  EXPECT_TRUE(std::isnan(atofLikeC("nan")));
  // Truncation goes toward zero, NaN gives 0 and values out of range are clamped; a bare cast of
  // the last three would be undefined behaviour.
  EXPECT_EQ(truncatedInt(-2.9), -2);
  EXPECT_EQ(truncatedInt(NAN), 0);
  EXPECT_EQ(truncatedInt(1e300), INT_MAX);
  EXPECT_EQ(truncatedInt(-1e300), INT_MIN);
}

// The last argument selects containment instead of equality; letter case is ignored in both. An
// empty pattern is contained in "x" but not in an empty property, although two empty texts are
// equal.
TEST(QueryText, PropertyMatching) {
  EXPECT_TRUE(propertyMatches("primary BTN-large", "btn", true));
  EXPECT_FALSE(propertyMatches("abcd", "abc", false));
  EXPECT_TRUE(propertyMatches("ABC", "abc", false));
  EXPECT_TRUE(propertyMatches("x", "", true));
  EXPECT_FALSE(propertyMatches("", "", true));
  EXPECT_TRUE(propertyMatches("", "", false));
  EXPECT_TRUE(propertyMatches(ansi("去 下一页 >"), ansi("下一页"), true));
}

// Random bytes, with the characters the parser looks at made frequent: every
// query gives a result, and the split at the first "=" is consistent.
TEST(ParseElementQuery, AnyBytesGiveAResult) {
  // The fixed seed repeats the same queries on each run with the same standard library.
  std::mt19937 random(20261220);
  // The NUL is appended separately because a string built from a literal ends at its first NUL.
  const std::string alphabet = std::string("[]=?-+0123456789 .exE\x81\xA3\xB1\xA1") + '\0';
  std::uniform_int_distribution<int> length(0, 24), pick(0, static_cast<int>(alphabet.size()) - 1), byte(0, 255);
  std::uniform_int_distribution<int> coin(0, 3), index(-3, 3);
  for (int run = 0; run < 20000; ++run) {
    std::string query;
    // The length is drawn once, before the loop. Three of four bytes come from the alphabet, the
    // rest from the full byte range.
    for (int i = length(random); i > 0; --i)
      query.push_back(coin(random) ? alphabet[static_cast<size_t>(pick(random))] : static_cast<char>(byte(random)));
    // About a quarter of the runs draw an index from -3 to 3, which may still be 0; in the others
    // the suffix decides.
    int given = coin(random) == 0 ? index(random) : 0;
    ParsedQuery parsed = parseElementQuery(query, given);
    if (given != 0) {
      EXPECT_EQ(parsed.index, given);
    }
    EXPECT_LE(parsed.query.size(), query.size());
    if (parsed.hasAttribute) {
      // The value may contain further "=" characters, as in "name=a=b", but the attribute ends
      // before the first. The search goes by characters, so an "=" that is a second byte does not
      // count.
      EXPECT_EQ(findCharacter(parsed.attribute, '='), std::string::npos);
      // The attribute comes back in lower case while value and query keep theirs, so both sides
      // are lowered before they are compared.
      EXPECT_EQ(base::lowerAscii(parsed.query), parsed.attribute + "=" + base::lowerAscii(parsed.value));
    }
  }
}

}  // namespace
}  // namespace page
