// libFuzzer target: every conversion of base/codepage against iconv, on long
// mixed texts. The fuzzer's bytes are a recipe (mixedText below): ASCII runs,
// characters of two, three and four UTF-8 bytes (many of them four bytes in
// GB18030), invalid bytes and cut sequences, each repeated, so that a short
// input makes a text of many kilobytes whose characters fall on every
// position of the conversions' buffers.
//
// ctest builds it with clang (AddressSanitizer and UBSan) and runs it for a
// few seconds (test CodePageFuzz). By hand, longer:
//   cmake --build --preset default --target codepage_fuzz
//   build/default/tests/base/fuzz/codepage_fuzz -max_total_time=600
// A finding is saved as crash-<hash> beside it (ctest's run too); the program
// given that file runs it alone.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/codepage.h"

namespace {

// The fuzzer's bytes, taken one at a time; zeros once they run out.
class Recipe {
 public:
  Recipe(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  bool done() const { return left_ == 0; }
  uint8_t next() {
    if (left_ == 0) return 0;
    --left_;
    return *data_++;
  }
  uint32_t next16() { return static_cast<uint32_t>(next()) << 8 | next(); }

 private:
  const uint8_t* data_;
  size_t left_;
};

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr size_t kMaxText = 96 * 1024;

// Latin letters of European languages: two bytes in UTF-8, four in GB18030
// (but for the few GBK holds for pinyin), so a run of them grows the text.
constexpr uint32_t kWideLetters[] = {0xE6, 0xE4, 0xF6, 0xDF, 0xE5, 0xF8, 0xF1, 0xE7, 0xC5, 0xC4, 0xD6,
                                     0xC6, 0xD8, 0xFE, 0xF0, 0xE0, 0xE9, 0xFC, 0x153, 0x142};

std::string mixedText(Recipe& recipe) {
  std::string text;
  while (!recipe.done() && text.size() < kMaxText) {
    uint8_t step = recipe.next();
    int repeat = (step & 0x1F) + 1;
    std::string piece;
    switch (step >> 5) {
      case 0: {  // an ASCII run of any length: mark-up, words, controls
        size_t length = recipe.next() + 1;
        uint8_t first = recipe.next();
        for (size_t i = 0; i < length; ++i) piece += static_cast<char>((first + i) % 0x80);
        repeat = 1 + (step & 3);
        break;
      }
      case 1: appendUtf8(piece, kWideLetters[recipe.next() % std::size(kWideLetters)]); break;
      case 2: appendUtf8(piece, 0x80 + recipe.next16() % 0x780); break;  // any two-byte character
      case 3: {  // any three-byte character; the surrogates' place goes to Hangul
        uint32_t c = 0x800 + recipe.next16() % 0xF800;
        appendUtf8(piece, c >= 0xD800 && c <= 0xDFFF ? c - 0xD800 + 0xAC00 : c);
        break;
      }
      case 4: appendUtf8(piece, (step & 1 ? 0xAC00 + recipe.next16() % 11172 : 0x4E00 + recipe.next16() % 0x5200));
        repeat = 1 + (step >> 1 & 0xF);
        break;
      case 5: appendUtf8(piece, 0x10000 + (recipe.next16() << 4 | recipe.next() >> 4) % 0x100000); break;
      case 6:  // bytes that are no UTF-8 of their own: stray trails, leads, C0, F5..FF
        for (int i = 0; i < repeat; ++i) piece += static_cast<char>(recipe.next() | 0x80);
        repeat = 1;
        break;
      default: {  // a character cut short, or bytes as they come
        if (step & 1) {
          std::string whole;
          appendUtf8(whole, 0x80 + (recipe.next16() << 4 | recipe.next() >> 4) % 0x10FF80);
          piece = whole.substr(0, 1 + recipe.next() % (whole.size() - 1));
        } else {
          for (int i = 0; i < repeat; ++i) piece += static_cast<char>(recipe.next());
        }
        repeat = 1;
        break;
      }
    }
    for (int i = 0; i < repeat; ++i) text += piece;
  }
  return text;
}

// One iconv descriptor.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) std::abort();
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // `in` converted in one call to one buffer large enough for it all; each
  // byte that does not convert becomes `replacement` and is skipped.
  std::string convert(std::string_view in, std::string_view replacement) {
    std::vector<char> buffer(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
      if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG || dstLeft < replacement.size()) std::abort();  // the buffer was meant to suffice
      for (char c : replacement) *dst++ = c;
      dstLeft -= replacement.size();
      ++src;
      --srcLeft;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return std::string(buffer.data(), dst);
  }

  // Where each character of `in` starts, as iconv reads it: one character
  // converted at a time into a buffer of one UTF-32 unit. Stops at the first
  // byte iconv does not take.
  std::vector<size_t> characterStarts(std::string_view in) {
    std::vector<size_t> starts;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
      starts.push_back(in.size() - srcLeft);
      char unit[4];
      char* dst = unit;
      size_t dstLeft = sizeof unit;
      size_t before = srcLeft;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      if (srcLeft == before || (rc == static_cast<size_t>(-1) && errno != E2BIG)) break;
    }
    return starts;
  }

 private:
  iconv_t cd_;
};

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementGb18030 = "\x84\x31\xA4\x37";
constexpr std::string_view kReplacementUtf32("\xFD\xFF\x00\x00", 4);

// `text` in GB18030 as iconv converts it, but for the six characters beyond
// the BMP that glibc gives the two-byte codes FE51, FE52, FE53, FE6C, FE76 and
// FE91 (where GB18030 keeps private use characters): the code page gives them
// their own four-byte codes, which glibc and other decoders read back as the
// same characters. UTF-8 starts each of them afresh, and iconv replaces byte
// by byte, so converting the text between them piece by piece is converting
// it whole.
std::string expectedAnsi(std::string_view text, Iconv& toGb18030, std::string_view replacement) {
  static constexpr uint32_t kTwoByteInGlibc[] = {0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE};
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) != 0xF0) continue;
    uint32_t c = (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
    bool continuation = true;
    for (size_t k = 1; k < 4; ++k) continuation = continuation && (text[i + k] & 0xC0) == 0x80;
    if (!continuation) continue;
    if (std::find(std::begin(kTwoByteInGlibc), std::end(kTwoByteInGlibc), c) == std::end(kTwoByteInGlibc)) continue;
    out += toGb18030.convert(text.substr(from, i - from), replacement);
    uint32_t index = c - 0x10000;
    out += static_cast<char>(0x90 + index / 12600);
    out += static_cast<char>(0x30 + index / 1260 % 10);
    out += static_cast<char>(0x81 + index / 10 % 126);
    out += static_cast<char>(0x30 + index % 10);
    i += 3;
    from = i + 1;
  }
  out += toGb18030.convert(text.substr(from), replacement);
  return out;
}

// `valid` (well-formed UTF-8) as it comes back from the code page: each
// character that GB18030 does not hold (glibc has no place for a few private
// use code points) comes back as one U+FFFD per byte.
std::string throughTheCodePage(std::string_view valid, Iconv& toGb18030) {
  static const std::vector<bool> unmappable = [&] {
    std::vector<bool> table(0x10000, false);
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string one;
      appendUtf8(one, c);
      table[c] = toGb18030.convert(one, "").empty();
    }
    return table;
  }();
  std::string out;
  for (size_t i = 0; i < valid.size();) {
    auto lead = static_cast<unsigned char>(valid[i]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t c = length == 2 ? (lead & 0x1Fu) << 6 | (valid[i + 1] & 0x3Fu)
                 : length == 3 ? (lead & 0x0Fu) << 12 | (valid[i + 1] & 0x3Fu) << 6 | (valid[i + 2] & 0x3Fu)
                               : 0;
    if (length == 2 || length == 3 ? unmappable[c] : false) {
      for (size_t k = 0; k < length; ++k) out += kReplacementUtf8;
    } else {
      out += valid.substr(i, length);
    }
    i += length;
  }
  return out;
}

[[noreturn]] void fail(const char* what, std::string_view got, std::string_view expected) {
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  std::fprintf(stderr, "%s: %zu bytes where %zu were expected, first difference at byte %zu\n", what, got.size(),
               expected.size(), at);
  for (std::string_view bytes : {got, expected}) {
    std::fprintf(stderr, " ");
    for (size_t i = at < 8 ? 0 : at - 8; i < bytes.size() && i < at + 16; ++i)
      std::fprintf(stderr, i == at ? " [%02X" : " %02X", static_cast<unsigned char>(bytes[i]));
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

void expectEqual(const char* what, std::string_view got, std::string_view expected) {
  if (got != expected) fail(what, got, expected);
}

// Where a search starts and what it looks for, taken from the recipe before
// the text so that a long text does not leave them at zero.
struct Search {
  uint32_t needleAt, from;
  uint8_t needleLength;
};

Search takeSearch(Recipe& recipe) { return {recipe.next16(), recipe.next16(), recipe.next()}; }

void checkScanner(std::string_view ansi, const std::vector<size_t>& realStarts, const Search& search) {
  // The two-byte units the scanner steps by: they end exactly at the end, and
  // every character iconv sees starts on one (a four-byte character is two).
  std::vector<bool> unitStart(ansi.size() + 1, false);
  size_t at = 0;
  while (at < ansi.size()) {
    unitStart[at] = true;
    at += base::characterLength(ansi, at);
  }
  if (at != ansi.size()) std::abort();
  for (size_t start : realStarts)
    if (!unitStart[start]) fail("a character that the scanner steps into", ansi.substr(start), {});

  // Letters are lowered only where they start a unit.
  std::string lowered = base::lowerAscii(ansi);
  for (size_t i = 0; i < ansi.size(); ++i) {
    char want = unitStart[i] ? base::asciiLower(ansi[i]) : ansi[i];
    if (lowered[i] != want) fail("lowerAscii", lowered, {});
  }
  if (!base::equalsIgnoringAsciiCase(lowered, ansi)) std::abort();

  // A needle cut from the text at a real character, searched from anywhere.
  if (realStarts.empty()) return;
  size_t needleAt = realStarts[search.needleAt % realStarts.size()];
  std::string_view needle = ansi.substr(needleAt, search.needleLength % 12);
  size_t from = search.from % (ansi.size() + 2);
  size_t found = base::findByCharacters(ansi, needle, from);
  // The first unit start at or after `from` (stepping from `from` itself)
  // where the needle stands.
  size_t expected = std::string_view::npos;
  if (needle.empty()) {
    expected = from <= ansi.size() ? from : std::string_view::npos;
  } else {
    for (size_t i = from; i < ansi.size(); i += base::characterLength(ansi, i))
      if (ansi.substr(i, needle.size()) == needle) {
        expected = i;
        break;
      }
  }
  if (found != expected) {
    std::fprintf(stderr, "findByCharacters: %zu where %zu was expected\n", found, expected);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  thread_local Iconv toGb18030("GB18030", "UTF-8"), fromGb18030("UTF-8", "GB18030");
  thread_local Iconv toUtf32("UTF-32LE", "UTF-8"), utf32ToUtf8("UTF-8", "UTF-32LE"), gbToUtf32("UTF-32LE", "GB18030");
  Recipe recipe(data, size);
  const uint8_t prefixLength = recipe.next() % 64;
  const Search searchConverted = takeSearch(recipe), searchRaw = takeSearch(recipe);
  const std::string text = mixedText(recipe);
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  // UTF-8 to the code page: as iconv converts it, alone and after a text
  // already in the buffer (which moves where the buffer grows).
  const std::string ansi = expectedAnsi(text, toGb18030, kReplacementGb18030);
  expectEqual("utf8ToAnsi", base::utf8ToAnsi(text), ansi);
  std::string appended(prefixLength, 'p');
  base::appendUtf8AsAnsi(text, appended);
  expectEqual("appendUtf8AsAnsi after a prefix", appended, std::string(prefixLength, 'p') + ansi);

  // Well-formed UTF-8: each byte iconv does not read as UTF-8 replaced.
  const std::string valid = utf32ToUtf8.convert(toUtf32.convert(text, kReplacementUtf32), "");
  expectEqual("validUtf8", base::validUtf8(text), valid);
  expectEqual("validUtf8 of raw bytes", base::validUtf8(raw),
              utf32ToUtf8.convert(toUtf32.convert(raw, kReplacementUtf32), ""));

  // The code page back to UTF-8: the text comes back as its valid form, and
  // bytes of any kind convert as iconv converts them.
  expectEqual("ansiToUtf8 of a converted text", base::ansiToUtf8(ansi), throughTheCodePage(valid, toGb18030));
  expectEqual("ansiToUtf8 of raw bytes", base::ansiToUtf8(raw), fromGb18030.convert(raw, kReplacementUtf8));
  expectEqual("ansiToUtf8 of UTF-8 bytes", base::ansiToUtf8(text), fromGb18030.convert(text, kReplacementUtf8));

  checkScanner(ansi, gbToUtf32.characterStarts(ansi), searchConverted);
  checkScanner(raw, gbToUtf32.characterStarts(raw), searchRaw);
  return 0;
}
