#include "base/bitmap_format.h"

namespace base {
namespace {

constexpr uint32_t kRedMask = 0x00FF0000;
constexpr uint32_t kGreenMask = 0x0000FF00;
constexpr uint32_t kBlueMask = 0x000000FF;
constexpr int32_t kMaxSide = 65535;

// The channel a mask selects, as a byte: shifted down to its lowest set bit.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  // A zero mask has no lowest set bit, so the loop below would never end.
  if (mask == 0) return 0;
  // With mask 0x0000FF00 and pixel 0x00123456 the shift becomes 8, the mask 0xFF and the result
  // 0x34.
  int shift = 0;
  while (!(mask & 1)) mask >>= 1, ++shift;
  return static_cast<uint8_t>((pixel >> shift) & mask);
}

// The bytes of the pixel rows of a clipboard bitmap of that size, or
// nothing when its header cannot hold them: the sides are signed 32-bit
// fields and the image size an unsigned 32-bit one.
std::optional<uint32_t> clipboardImageSize(uint64_t width, uint64_t height) {
  constexpr uint64_t kMaxField = 0x7FFFFFFF;
  if (width > kMaxField || height > kMaxField) return std::nullopt;
  const uint64_t bytes = width * height * 4;  // at most 2^64 - 2^34: no wrap
  if (bytes > 0xFFFFFFFF) return std::nullopt;
  return static_cast<uint32_t>(bytes);
}

}  // namespace

// Offsets are not checked: the caller must make sure that offset + 3 lies inside the span. The
// bytes 78 56 34 12 give 0x12345678.
uint32_t readLittleEndian32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint16_t readLittleEndian16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int byteCount) {
  // Low byte first; the bytes of the value above byteCount are dropped. The value 32 in two bytes
  // is 20 00.
  for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::optional<BmpHeaders> readBmpHeaders(std::span<const uint8_t> file) {
  // The size test comes first: with at least 54 bytes present, all the fixed offsets read below
  // are inside the file.
  if (file.size() < kBmpFileHeaderSize + kBitmapInfoHeaderSize || file[0] != 'B' || file[1] != 'M')
    return std::nullopt;
  const std::span<const uint8_t> info = file.subspan(kBmpFileHeaderSize);
  BmpHeaders headers;
  headers.pixelOffset = readLittleEndian32(file, 10);
  headers.infoSize = readLittleEndian32(info, 0);
  // infoSize comes from the file, so it is held against the bytes that really follow the file
  // header.
  if (headers.infoSize < kBitmapInfoHeaderSize || headers.infoSize > info.size()) return std::nullopt;
  headers.width = static_cast<int32_t>(readLittleEndian32(info, 4));
  headers.height = static_cast<int32_t>(readLittleEndian32(info, 8));
  headers.planes = readLittleEndian16(info, 12);
  headers.bitCount = readLittleEndian16(info, 14);
  headers.compression = readLittleEndian32(info, 16);
  headers.xPixelsPerMeter = static_cast<int32_t>(readLittleEndian32(info, 24));
  headers.yPixelsPerMeter = static_cast<int32_t>(readLittleEndian32(info, 28));
  return headers;
}

std::vector<uint8_t> clipboardBitmapFromPixels(uint32_t width, uint32_t height, std::span<const uint32_t> pixels,
                                               size_t pixelsPerRow, int32_t xPixelsPerMeter,
                                               int32_t yPixelsPerMeter) {
  const std::optional<uint32_t> size = clipboardImageSize(width, height);
  if (!size) return {};
  const uint32_t imageSize = *size;
  std::vector<uint8_t> out;
  out.reserve(kBitmapInfoHeaderSize + kColourMasksSize + imageSize);
  appendLittleEndian(out, kBitmapInfoHeaderSize, 4);  // biSize
  appendLittleEndian(out, width, 4);
  appendLittleEndian(out, height, 4);  // positive: rows bottom-up
  appendLittleEndian(out, 1, 2);       // biPlanes
  appendLittleEndian(out, 32, 2);      // biBitCount
  appendLittleEndian(out, kBiBitFields, 4);
  appendLittleEndian(out, imageSize, 4);
  appendLittleEndian(out, static_cast<uint32_t>(xPixelsPerMeter), 4);
  appendLittleEndian(out, static_cast<uint32_t>(yPixelsPerMeter), 4);
  appendLittleEndian(out, 0, 4);  // biClrUsed
  appendLittleEndian(out, 0, 4);  // biClrImportant
  appendLittleEndian(out, kRedMask, 4);
  appendLittleEndian(out, kGreenMask, 4);
  appendLittleEndian(out, kBlueMask, 4);
  for (uint32_t row = height; row-- > 0;)
    for (uint32_t x = 0; x < width; ++x) appendLittleEndian(out, pixels[row * pixelsPerRow + x], 4);
  return out;
}

std::vector<uint8_t> clipboardBitmapFromBmpFile(std::span<const uint8_t> file) {
  const std::optional<BmpHeaders> headers = readBmpHeaders(file);
  if (!headers) return {};
  const int32_t width = headers->width, height = headers->height;
  const uint16_t bits = headers->bitCount;
  const uint32_t compression = headers->compression;
  if (width <= 0 || width > kMaxSide || height == 0 || height > kMaxSide || height < -kMaxSide) return {};
  if (!((bits == 24 && compression == kBiRgb) || (bits == 32 && (compression == kBiRgb || compression == kBiBitFields))))
    return {};
  const bool topDown = height < 0;
  const auto rows = static_cast<uint32_t>(topDown ? -height : height);
  if (!clipboardImageSize(static_cast<uint32_t>(width), rows)) return {};
  const uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
  if (headers->pixelOffset > file.size() || static_cast<uint64_t>(stride) * rows > file.size() - headers->pixelOffset)
    return {};
  // A 32-bit bit-field file keeps its masks right after the 40-byte header
  // (inside a longer header, at the same place).
  uint32_t masks[3] = {kRedMask, kGreenMask, kBlueMask};
  if (compression == kBiBitFields) {
    const size_t at = kBmpFileHeaderSize + kBitmapInfoHeaderSize;
    if (at + kColourMasksSize > file.size()) return {};
    for (int i = 0; i < 3; ++i) masks[i] = readLittleEndian32(file, at + 4 * static_cast<size_t>(i));
  }

  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * rows);
  for (uint32_t row = 0; row < rows; ++row) {
    const uint32_t sourceRow = topDown ? row : rows - 1 - row;  // top-down out
    const std::span<const uint8_t> source = file.subspan(headers->pixelOffset + static_cast<size_t>(sourceRow) * stride);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t red, green, blue, alpha = 0xFF;
      if (bits == 24) {
        blue = source[x * 3], green = source[x * 3 + 1], red = source[x * 3 + 2];
      } else {
        const uint32_t pixel = readLittleEndian32(source, static_cast<size_t>(x) * 4);
        red = channel(pixel, masks[0]), green = channel(pixel, masks[1]), blue = channel(pixel, masks[2]);
        if (compression == kBiRgb) alpha = pixel >> 24;
      }
      pixels.push_back(alpha << 24 | red << 16 | green << 8 | blue);
    }
  }
  return clipboardBitmapFromPixels(static_cast<uint32_t>(width), rows, pixels, static_cast<size_t>(width),
                                   headers->xPixelsPerMeter, headers->yPixelsPerMeter);
}

}  // namespace base
