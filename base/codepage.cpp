#include "base/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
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

// The GB18030 bytes of the BMP characters met so far, packed big-endian into
// 32 bits (two bytes, or four when the second is a digit 0x30-0x39); 0 for a
// character not met yet, kUnmappable for one the code page refuses. Entries
// are filled from iconv the first time; threads that race fill the same
// value.
constexpr uint32_t kUnmappable = 0xFFFFFFFF;
std::atomic<uint32_t> bmpBytes[0x10000];

uint32_t bmpEntry(uint32_t codePoint, std::string_view utf8) {
  uint32_t entry = bmpBytes[codePoint].load(std::memory_order_relaxed);
  if (entry != 0) return entry;
  thread_local Converter converter("GB18030", "UTF-8");
  std::string bytes = converter.convert(utf8, "");
  if (bytes.size() == 2) entry = uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16;
  else if (bytes.size() == 4)
    entry = uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 | uint32_t(uint8_t(bytes[2])) << 8 |
            uint32_t(uint8_t(bytes[3]));
  else entry = kUnmappable;
  bmpBytes[codePoint].store(entry, std::memory_order_relaxed);
  return entry;
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes) and
// its code point; 0 when it is not one (overlong forms, surrogates and code
// points past U+10FFFF are not).
size_t decodeUtf8(const unsigned char* p, size_t left, uint32_t& codePoint) {
  unsigned char lead = p[0];
  auto continuation = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!continuation(1)) return 0;
    codePoint = (lead & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    codePoint = (lead & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    codePoint = (lead & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    if (codePoint < 0x10000 || codePoint > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

void appendUtf8AsAnsi(std::string_view utf8, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  // Room for the text as long as it is, grown when characters take more
  // bytes in the code page than in UTF-8 (at most four for one byte).
  size_t written = out.size();
  out.resize(written + utf8.size() + 16);
  char* to = out.data() + written;
  char* limit = out.data() + out.size();
  auto room = [&](size_t bytes) {
    if (static_cast<size_t>(limit - to) >= bytes) return;
    size_t at = static_cast<size_t>(to - out.data());
    out.resize(out.size() + std::max<size_t>(out.size() / 2, 64) + bytes);
    to = out.data() + at;
    limit = out.data() + out.size();
  };
  // Each step asks for the room of what it writes, right before it writes.
  while (p < end) {
    if (*p < 0x80) {
      // ASCII runs are copied as they are, eight bytes at a time.
      room(8);
      uint64_t word;
      if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) {
        std::memcpy(to, p, 8);
        p += 8;
        to += 8;
      } else {
        *to++ = static_cast<char>(*p++);
      }
      continue;
    }
    room(4);
    uint32_t codePoint = 0;
    size_t length = decodeUtf8(p, static_cast<size_t>(end - p), codePoint);
    uint32_t entry = 0;
    if (length == 4) {
      // Beyond the BMP, GB18030 counts four-byte codes from 90 30 81 30.
      uint32_t index = codePoint - 0x10000;
      *to++ = static_cast<char>(0x90 + index / 12600);
      *to++ = static_cast<char>(0x30 + index / 1260 % 10);
      *to++ = static_cast<char>(0x81 + index / 10 % 126);
      *to++ = static_cast<char>(0x30 + index % 10);
      p += 4;
      continue;
    }
    if (length > 0) entry = bmpEntry(codePoint, std::string_view(reinterpret_cast<const char*>(p), length));
    if (length == 0 || entry == kUnmappable) {
      // One byte replaced; the bytes after it are looked at again.
      std::memcpy(to, kReplacementGb18030.data(), 4);
      to += 4;
      ++p;
      continue;
    }
    *to++ = static_cast<char>(entry >> 24);
    *to++ = static_cast<char>(entry >> 16);
    auto second = static_cast<unsigned char>(entry >> 16);
    if (second >= 0x30 && second <= 0x39) {
      *to++ = static_cast<char>(entry >> 8);
      *to++ = static_cast<char>(entry);
    }
    p += length;
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

std::string utf8ToAnsi(std::string_view utf8) {
  std::string out;
  appendUtf8AsAnsi(utf8, out);
  return out;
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
