/*
 * Decodes base64 four characters at a time through a 256-entry lookup table built at compile time,
 * writing straight into the caller's string. The string first grows by three bytes per quad, then
 * is trimmed by the padding, or cut back to its old length when a character is bad.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace base {
namespace {

constexpr uint8_t kNotADigit = 0xFF;

constexpr std::array<uint8_t, 256> kDigits = [] {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotADigit;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  return table;
}();

}  // namespace

bool appendBase64Decoded(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const size_t start = out.size();
  out.resize(start + text.size() / 4 * 3);
  char* to = out.data() + start;
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  const size_t quads = text.size() / 4;
  for (size_t q = 0; q < quads; ++q, from += 4) {
    uint32_t a = kDigits[from[0]], b = kDigits[from[1]], c = kDigits[from[2]], d = kDigits[from[3]];
    if (q + 1 == quads && padding > 0) {
      // The last quad: "xx==" or "xxx=".
      if (padding == 2) c = 0;
      d = 0;
    }
    // Digits are 0 to 63, so only kNotADigit sets the top two bits. An "=" that is not padding of
    // the last quad fails here too.
    if ((a | b | c | d) & 0xC0) {  // a character outside the alphabet
      out.resize(start);
      return false;
    }
    // "TWFu" gives the digits 19, 22, 5 and 46, packed to 0x4D616E: "Man".
    uint32_t bits = a << 18 | b << 12 | c << 6 | d;
    *to++ = static_cast<char>(bits >> 16);
    *to++ = static_cast<char>(bits >> 8);
    *to++ = static_cast<char>(bits);
  }
  out.resize(out.size() - padding);
  return true;
}

}  // namespace base
