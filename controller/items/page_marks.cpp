#include "controller/items/page_marks.h"

#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "base/codepage.h"
#include "base/number_text.h"

namespace controller {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when the "</" at `at` closes a link: "</a>" or "</a ...>".
bool isEndOfLink(std::string_view html, size_t at) {
  return base::startsWithIgnoringAsciiCase(html.substr(at + 2), "a") && at + 3 < html.size() &&
         (html[at + 3] == '>' || isSpace(html[at + 3]));
}

// The text of `html` between `from` and `to` with the tags left out.
std::string textOutsideTags(std::string_view html, size_t from, size_t to) {
  std::string text;
  bool inTag = false;
  for (size_t i = from; i < to; ++i) {
    if (html[i] == '<') inTag = true;
    else if (html[i] == '>') inTag = false;
    else if (!inTag) text += html[i];
  }
  return text;
}

void appendCodePoint(std::string& out, uint32_t cp) {
  std::string utf8;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  if (cp < 0x800) {
    utf8 += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (cp >> 12));
    utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (cp >> 18));
    utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  utf8 += static_cast<char>(0x80 | (cp & 0x3F));
  out += base::utf8ToAnsi(utf8);
}

// Decodes the character references an attribute value may hold.
std::string decodeReferences(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    if (value[i] != '&') {
      out += value[i++];
      continue;
    }
    size_t semi = value.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += value[i++];
      continue;
    }
    std::string_view name = value.substr(i + 1, semi - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      uint32_t cp = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (size_t k = hex ? 2 : 1; k < name.size() && ok; ++k) {
        char c = name[k];
        int digit = hex ? base::hexDigitValue(c) : c >= '0' && c <= '9' ? c - '0' : -1;
        if (digit < 0 || cp > 0x10FFFF) ok = false;
        else cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      }
      if (!ok || cp == 0 || cp > 0x10FFFF) {
        out += value[i++];
        continue;
      }
      appendCodePoint(out, cp);
    } else {
      out += value[i++];
      continue;
    }
    i = semi + 1;
  }
  return out;
}

// The decoded value of attribute `name` in the start tag html[from, to);
// empty when the tag has none.
std::string attributeValue(std::string_view html, size_t from, size_t to, std::string_view name) {
  size_t i = from;
  while (i < to) {
    if (!isSpace(html[i])) {
      ++i;
      continue;
    }
    while (i < to && isSpace(html[i])) ++i;
    if (!base::startsWithIgnoringAsciiCase(html.substr(i), name)) continue;
    size_t j = i + name.size();
    while (j < to && isSpace(html[j])) ++j;
    if (j >= to || html[j] != '=') continue;
    ++j;
    while (j < to && isSpace(html[j])) ++j;
    if (j >= to) return {};
    size_t end;
    size_t start = j;
    if (html[j] == '"' || html[j] == '\'') {
      start = j + 1;
      end = html.find(html[j], start);
      if (end == std::string_view::npos || end > to) end = to;
    } else {
      end = j;
      while (end < to && !isSpace(html[end]) && html[end] != '>') ++end;
    }
    return decodeReferences(html.substr(start, end - start));
  }
  return {};
}

}  // namespace

std::string currentPageMark(std::string_view html) {
  constexpr std::string_view kLeft = "current\">";
  size_t left = base::findByCharacters(html, kLeft);
  if (left == std::string_view::npos) return {};
  size_t start = left + kLeft.size();
  size_t right = base::findByCharacters(html, "<", start);
  if (right == std::string_view::npos) return {};
  return std::string(html.substr(start, right - start));
}

std::string nextPageHref(std::string_view html) { return nextPageLink(html).value_or(std::string()); }

std::optional<std::string> nextPageLink(std::string_view html) {
  static const std::string kNext = base::ansi("下一页");
  // A link's text runs from the end of its start tag to the next "</a>" or
  // the next "<a", which ends it as the browser's parser does (links do not
  // nest). Each byte is thus looked at a bounded number of times, however
  // many links a page holds.
  size_t link = std::string_view::npos;  // the "<" of the open link, if any
  size_t linkTagEnd = 0;
  auto openLinkHref = [&](size_t end) -> std::optional<std::string> {
    if (link == std::string_view::npos) return std::nullopt;
    if (base::findByCharacters(textOutsideTags(html, linkTagEnd + 1, end), kNext) == std::string_view::npos) return std::nullopt;
    return attributeValue(html, link + 2, linkTagEnd, "href");
  };
  for (size_t at = 0;;) {
    size_t open = base::findByCharacters(html, "<", at);
    if (open == std::string_view::npos) break;
    at = open + 1;
    // Tags inside the open link's start tag (in an attribute value) end nothing.
    if (link != std::string_view::npos && open < linkTagEnd) continue;
    const bool endOfLink = html.compare(open, 2, "</") == 0 && isEndOfLink(html, open);
    const bool startOfLink = base::startsWithIgnoringAsciiCase(html.substr(open + 1), "a") && open + 2 < html.size() &&
                             (isSpace(html[open + 2]) || html[open + 2] == '>');
    if (!endOfLink && !startOfLink) continue;
    if (std::optional<std::string> href = openLinkHref(open)) return *href;
    link = std::string_view::npos;
    if (endOfLink) continue;
    size_t tagEnd = html.find('>', open);
    if (tagEnd == std::string_view::npos) return std::nullopt;
    link = open;
    linkTagEnd = tagEnd;
  }
  return openLinkHref(html.size());
}

}  // namespace controller
