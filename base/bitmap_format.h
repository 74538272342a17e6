// The two bitmap forms the system passes around, and conversions into the
// second:
//   - a BMP file: a 14-byte file header ("BM", file size, pixel offset), an
//     info header of at least 40 bytes (BITMAPINFOHEADER or a later one), then
//     the pixel rows, each padded to 4 bytes;
//   - the clipboard's device-independent bitmap: a 40-byte BITMAPINFOHEADER
//     (positive height, 32 bits per pixel, BI_BITFIELDS), the three colour
//     masks 0x00FF0000, 0x0000FF00, 0x000000FF, then the rows bottom-up as
//     B, G, R, A bytes.
// All numbers in both are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace base {

inline constexpr size_t kBmpFileHeaderSize = 14;
inline constexpr size_t kBitmapInfoHeaderSize = 40;
inline constexpr size_t kColourMasksSize = 12;
inline constexpr uint32_t kBiRgb = 0;        // uncompressed
inline constexpr uint32_t kBiBitFields = 3;  // pixels read through colour masks

uint32_t readLittleEndian32(std::span<const uint8_t> bytes, size_t offset);
uint16_t readLittleEndian16(std::span<const uint8_t> bytes, size_t offset);
void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int byteCount);

// The fields of a BMP file's two headers.
struct BmpHeaders {
  uint32_t pixelOffset = 0;  // from the start of the file
  uint32_t infoSize = 0;     // the info header's own size, 40 or more
  int32_t width = 0;
  int32_t height = 0;        // negative: rows top-down
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  int32_t xPixelsPerMeter = 0;
  int32_t yPixelsPerMeter = 0;
};

// The headers of a BMP file: "BM" and an info header of at least 40 bytes
// that lies inside the file; nothing otherwise. The values are not checked.
std::optional<BmpHeaders> readBmpHeaders(std::span<const uint8_t> file);

// The clipboard form of `height` rows of `width` pixels given top-down, each
// pixel a 0xAARRGGBB value, `pixelsPerRow` values from one row to the next.
// Empty when the header cannot hold the bitmap's size (a side above
// 2^31 - 1, or pixel rows of 4 GiB or more), before any pixel is read.
// REQUIRES: pixels holds (height - 1) * pixelsPerRow + width values.
std::vector<uint8_t> clipboardBitmapFromPixels(uint32_t width, uint32_t height, std::span<const uint32_t> pixels,
                                               size_t pixelsPerRow, int32_t xPixelsPerMeter = 0,
                                               int32_t yPixelsPerMeter = 0);

// The clipboard form of a BMP file of 24 bits (BI_RGB) or 32 bits (BI_RGB,
// whose fourth byte is alpha, or BI_BITFIELDS with its own masks, opaque),
// bottom-up or top-down, at most 65535 pixels a side; empty for any other
// form, when the pixel rows do not fit in the file, or when the clipboard
// form could not hold them.
std::vector<uint8_t> clipboardBitmapFromBmpFile(std::span<const uint8_t> file);

}  // namespace base
