#include "page/query_text.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "base/ascii.h"
#include "base/codepage.h"

namespace page {
namespace {

constexpr size_t npos = std::string_view::npos;

using base::characterLength;

bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text up to its first zero byte, as a C function sees it.
std::string_view asCString(std::string_view text) {
  size_t zero = text.find('\0');
  return zero == npos ? text : text.substr(0, zero);
}

}  // namespace

size_t findCharacter(std::string_view text, char c) {
  for (size_t i = 0; i < text.size(); i += characterLength(text, i))
    if (text[i] == c) return i;
  return npos;
}

size_t findLastCharacter(std::string_view text, char c) {
  size_t last = npos;
  for (size_t i = 0; i < text.size(); i += characterLength(text, i))
    if (text[i] == c) last = i;
  return last;
}

size_t findText(std::string_view text, std::string_view needle) { return base::findByCharacters(text, needle); }

std::string removeAll(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, pattern.size(), pattern) == 0) {
      i += pattern.size();
      continue;
    }
    size_t length = characterLength(text, i);
    result.append(text.substr(i, length));
    i += length;
  }
  return result;
}

std::string foldFullWidth(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = characterLength(text, i);
    auto first = static_cast<unsigned char>(text[i]);
    auto second = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (length == 2 && first == 0xA3 && second >= 0xA1 && second <= 0xFE)
      result.push_back(static_cast<char>(second - 0x80));
    else if (length == 2 && first == 0xA1 && second == 0xA1)
      result.push_back(' ');
    else
      result.append(text.substr(i, length));
    i += length;
  }
  return result;
}

int atoiLikeC(std::string_view text) {
  text = asCString(text);
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  constexpr long long limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;  // saturate; keeps the product small
  }
  if (negative) return static_cast<int>(-value);  // -limit is INT_MIN
  return value >= limit ? std::numeric_limits<int>::max() : static_cast<int>(value);
}

double atofLikeC(std::string_view text) {
  // strtod in the "C" locale, so that the host's locale cannot change the
  // decimal point.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string copy(asCString(text));
  if (cLocale == static_cast<locale_t>(0)) return std::strtod(copy.c_str(), nullptr);
  return strtod_l(copy.c_str(), nullptr, cLocale);
}

int truncatedInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(std::trunc(value));
}

ParsedQuery parseElementQuery(std::string_view query, int index) {
  ParsedQuery parsed;
  parsed.index = index;
  parsed.query = std::string(query);
  if (index == 0) {
    size_t open = findCharacter(parsed.query, '[');
    size_t close = findLastCharacter(parsed.query, ']');
    if (open != npos && close != npos) {
      // As many bytes as from "[" to "]", starting after the "[".
      std::string digits = close > open ? parsed.query.substr(open + 1, close - open) : std::string();
      parsed.index = atoiLikeC(foldFullWidth(digits));
      parsed.query = removeAll(parsed.query, "[" + std::to_string(parsed.index) + "]");
    }
  }
  size_t equals = findCharacter(parsed.query, '=');
  if (equals == npos) {
    parsed.position = std::trunc(atofLikeC(foldFullWidth(parsed.query)));
    return parsed;
  }
  parsed.hasAttribute = true;
  parsed.attribute = base::lowerAscii(std::string_view(parsed.query).substr(0, equals));
  parsed.value = parsed.query.substr(equals + 1);
  std::string property = parsed.attribute == "class" ? std::string("classname") : parsed.attribute;
  if (property == "classname" || property == "src" || property == "href") property.insert(0, "?");
  if (!property.empty() && property[0] == '?') {
    parsed.containment = true;
    property = removeAll(property, "?");
  }
  parsed.property = std::move(property);
  return parsed;
}

bool propertyMatches(std::string_view text, std::string_view loweredValue, bool containment) {
  std::string lowered = base::lowerAscii(text);
  if (!containment) return lowered == loweredValue;
  return !lowered.empty() && findText(lowered, loweredValue) != npos;
}

}  // namespace page
