/*
 * Stores either a text or a bitmap, and rewrites accepted BMP files into one fixed 32-bit layout.
 * Both setters clear everything first, so a rejected BMP also discards the previous content. The
 * conversion checks the headers and the extent of the pixel data before it reads a pixel, then
 * builds the result in a new buffer.
 */
#include "host/chromium/memory_clipboard.h"

#include <cstring>

namespace host::chromium {
namespace {

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

void MemoryClipboard::setText(const std::string& text) {
  clear();
  text_ = text;
}

void MemoryClipboard::setBitmap(const std::vector<uint8_t>& bmpFile) {
  clear();
  bitmap_ = toDeviceIndependentBitmap(bmpFile);
}

void MemoryClipboard::clear() {
  text_.clear();
  bitmap_.clear();
}

std::vector<uint8_t> MemoryClipboard::toDeviceIndependentBitmap(const std::vector<uint8_t>& file) {
  // 54 bytes are the 14-byte file header plus the smallest accepted info header of 40.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return {};
  const uint8_t* info = file.data() + 14;
  uint32_t headerSize = le32(info);
  if (headerSize < 40 || 14 + headerSize > file.size()) return {};
  int32_t width = static_cast<int32_t>(le32(info + 4));
  int32_t height = static_cast<int32_t>(le32(info + 8));
  uint16_t bits = le16(info + 14);
  uint32_t compression = le32(info + 16);
  uint32_t offset = le32(file.data() + 10);
  // These limits also keep the later arithmetic in range: -height cannot overflow, and width *
  // bits + 31 fits in 32 bits.
  if (width <= 0 || height == 0 || width > 65535 || height > 65535 || height < -65535) return {};
  if (!((bits == 24 && compression == 0) || (bits == 32 && (compression == 0 || compression == 3)))) return {};
  bool topDown = height < 0;
  uint32_t rows = static_cast<uint32_t>(topDown ? -height : height);
  // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits need 15 bytes, and (120 + 31) /
  // 32 * 4 gives 16.
  uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap, and the product is taken in 64
  // bits for the same reason.
  if (offset > file.size() || static_cast<uint64_t>(stride) * rows > file.size() - offset) return {};
  // Channel masks of a 32-bit bit-field source (default BGRA order otherwise).
  uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (bits == 32 && compression == 3) {
    // Both branches give file byte 54: the masks lie inside a header of 52 bytes or more, or
    // directly after a 40-byte one.
    const uint8_t* m = headerSize >= 52 ? info + 40 : file.data() + 14 + 40;
    if (m + 12 > file.data() + file.size()) return {};
    for (int i = 0; i < 3; ++i) masks[i] = le32(m + 4 * i);
  }
  // Counts the zero bits below a mask, so 0x00FF0000 gives 16. The test for zero stops an empty
  // mask from looping forever.
  auto shiftOf = [](uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
  };

  std::vector<uint8_t> out;
  // 52 is the 40-byte header plus three 4-byte masks.
  out.reserve(52 + static_cast<size_t>(width) * rows * 4);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(width));
  put32(out, rows);
  put16(out, 1);
  put16(out, 32);
  put32(out, 3);  // BI_BITFIELDS
  put32(out, static_cast<uint32_t>(width) * rows * 4);
  put32(out, le32(info + 24));
  put32(out, le32(info + 28));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0x00FF0000);
  put32(out, 0x0000FF00);
  put32(out, 0x000000FF);
  for (uint32_t row = 0; row < rows; ++row) {
    // In a top-down source of 3 rows, output row 0 comes from source row 2.
    uint32_t sourceRow = topDown ? rows - 1 - row : row;  // bottom-up out
    const uint8_t* src = file.data() + offset + static_cast<size_t>(sourceRow) * stride;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t b, g, r, a = 0xFF;
      if (bits == 24) {
        b = src[x * 3], g = src[x * 3 + 1], r = src[x * 3 + 2];
      } else {
        uint32_t pixel = le32(src + x * 4);
        r = static_cast<uint8_t>((pixel & masks[0]) >> shiftOf(masks[0]));
        g = static_cast<uint8_t>((pixel & masks[1]) >> shiftOf(masks[1]));
        b = static_cast<uint8_t>((pixel & masks[2]) >> shiftOf(masks[2]));
        // An uncompressed 32-bit source keeps its fourth byte; bit-field and 24-bit sources get
        // 0xFF.
        a = compression == 0 ? src[x * 4 + 3] : 0xFF;
      }
      out.push_back(b);
      out.push_back(g);
      out.push_back(r);
      out.push_back(a);
    }
  }
  return out;
}

}  // namespace host::chromium
