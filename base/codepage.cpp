#include "base/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace base {
namespace {

// One iconv conversion descriptor, closed on destruction.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; each byte that does not convert is replaced by `replacement`
  // (already in the target encoding) and skipped.
  std::string convert(std::string_view in, std::string_view replacement) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.reserve(in.size() * 3 / 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, dst - buffer);
      if (rc != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ (invalid sequence) or EINVAL (cut short at the end): replace
      // one byte and go on.
      out.append(replacement);
      ++src;
      --srcLeft;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    return out;
  }

 private:
  iconv_t cd_;
};

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kReplacementGb18030 = "\x84\x31\xA4\x37";

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
size_t wellFormedLength(std::string_view text, size_t at) {
  auto byte = [&](size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u; };
  auto trail = [&](size_t k, unsigned low = 0x80, unsigned high = 0xBF) { return byte(k) >= low && byte(k) <= high; };
  unsigned c = byte(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return trail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    bool second = c == 0xE0 ? trail(1, 0xA0) : c == 0xED ? trail(1, 0x80, 0x9F) : trail(1);
    return second && trail(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    bool second = c == 0xF0 ? trail(1, 0x90) : c == 0xF4 ? trail(1, 0x80, 0x8F) : trail(1);
    return second && trail(2) && trail(3) ? 4 : 0;
  }
  return 0;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string utf8ToAnsi(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  thread_local Converter converter("GB18030", "UTF-8");
  return converter.convert(utf8, kReplacementGb18030);
}

std::string ansiToUtf8(std::string_view ansi) {
  if (isAscii(ansi)) return std::string(ansi);
  thread_local Converter converter("UTF-8", "GB18030");
  return converter.convert(ansi, kReplacementUtf8);
}

size_t findByCharacters(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (size_t at = from; at < text.size() && text.size() - at >= needle.size(); at += characterLength(text, at))
    if (text.compare(at, needle.size(), needle) == 0) return at;
  return std::string_view::npos;
}

std::string validUtf8(std::string_view text) {
  // iconv's UTF-8 to UTF-8 lets five-byte forms through: checked by hand,
  // as RFC 3629 has it (no overlong forms, no surrogates, nothing past
  // U+10FFFF).
  std::string out;
  size_t copiedTo = 0;
  for (size_t i = 0; i < text.size();) {
    // Runs of ASCII, eight bytes at a time: most of a page's mark-up.
    uint64_t word;
    while (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
    if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (i >= text.size()) break;
    size_t length = wellFormedLength(text, i);
    if (length > 0) {
      i += length;
      continue;
    }
    if (out.empty()) out.reserve(text.size() + 16);
    out.append(text.substr(copiedTo, i - copiedTo));
    out.append(kReplacementUtf8);
    copiedTo = ++i;
  }
  if (copiedTo == 0) return std::string(text);
  out.append(text.substr(copiedTo));
  return out;
}

}  // namespace base
