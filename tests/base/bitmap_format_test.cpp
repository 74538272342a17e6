#include "base/bitmap_format.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

using Bytes = std::vector<uint8_t>;

// A BMP file with a 40-byte info header, the masks (when given) right after
// it, and `rows` as the pixel data, each row already padded.
Bytes bmpFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const std::vector<Bytes>& rows,
              const std::vector<uint32_t>& masks = {}) {
  Bytes info;
  // The info header's own size: nine fields of 4 bytes and two of 2 bytes make 40. The masks that
  // may follow are not counted in it.
  appendLittleEndian(info, 40, 4);
  appendLittleEndian(info, static_cast<uint32_t>(width), 4);
  // A negative height is stored as its two's complement, so -2 becomes 0xFFFFFFFE, which marks the
  // rows as top-down.
  appendLittleEndian(info, static_cast<uint32_t>(height), 4);
  appendLittleEndian(info, 1, 2);
  appendLittleEndian(info, bits, 2);
  appendLittleEndian(info, compression, 4);
  appendLittleEndian(info, 0, 4);
  appendLittleEndian(info, 2835, 4);  // 72 dpi
  appendLittleEndian(info, 2835, 4);
  appendLittleEndian(info, 0, 4);
  appendLittleEndian(info, 0, 4);
  for (uint32_t mask : masks) appendLittleEndian(info, mask, 4);
  Bytes file = {'B', 'M'};
  size_t pixelBytes = 0;
  for (const Bytes& row : rows) pixelBytes += row.size();
  // The file header takes 14 bytes: two letters, this size, four zero bytes and the pixel offset.
  // One padded 24-bit row of 4 bytes gives 14 + 40 + 4 = 58.
  appendLittleEndian(file, static_cast<uint32_t>(14 + info.size() + pixelBytes), 4);
  appendLittleEndian(file, 0, 4);
  // The masks are part of info, so three of them move the pixels from offset 54 to 66.
  appendLittleEndian(file, static_cast<uint32_t>(14 + info.size()), 4);
  file.insert(file.end(), info.begin(), info.end());
  for (const Bytes& row : rows) file.insert(file.end(), row.begin(), row.end());
  return file;
}

// The pixel bytes (B, G, R, A) of a clipboard bitmap, its header checked.
Bytes pixelsOf(const Bytes& dib, uint32_t width, uint32_t height) {
  // The head is the 40-byte header plus three 4-byte masks. Rows of 32-bit pixels need no padding,
  // so 2 x 2 pixels give 52 + 16 = 68 bytes.
  EXPECT_EQ(dib.size(), 52u + width * height * 4);
  // EXPECT_EQ lets the function go on, so a short result has to leave here before the reads below.
  if (dib.size() < 52) return {};
  EXPECT_EQ(readLittleEndian32(dib, 0), 40u);
  EXPECT_EQ(readLittleEndian32(dib, 4), width);
  EXPECT_EQ(readLittleEndian32(dib, 8), height);
  EXPECT_EQ(readLittleEndian16(dib, 12), 1u);
  EXPECT_EQ(readLittleEndian16(dib, 14), 32u);
  EXPECT_EQ(readLittleEndian32(dib, 16), kBiBitFields);
  EXPECT_EQ(readLittleEndian32(dib, 20), width * height * 4);
  EXPECT_EQ(readLittleEndian32(dib, 40), 0x00FF0000u);
  EXPECT_EQ(readLittleEndian32(dib, 44), 0x0000FF00u);
  EXPECT_EQ(readLittleEndian32(dib, 48), 0x000000FFu);
  return Bytes(dib.begin() + 52, dib.end());
}

TEST(BitmapFormat, BmpFilesBecomeBottomUpClipboardBitmapsWithMasks) {
  struct Case {
    std::string name;
    Bytes file;
    Bytes pixels;  // bottom row first
  } cases[] = {
      {"24 bits, bottom-up, rows padded",
       bmpFile(2, 2, 24, kBiRgb, {{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}}),
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
      {"32 bits, top-down, alpha kept",
       bmpFile(1, -2, 32, kBiRgb, {{1, 2, 3, 4}, {5, 6, 7, 8}}),
       {5, 6, 7, 8, 1, 2, 3, 4}},
      {"32 bits through masks of its own (R, G, B in the high bytes)",
       bmpFile(1, 1, 32, kBiBitFields, {{0x40, 0x30, 0x20, 0x10}}, {0xFF000000, 0x00FF0000, 0x0000FF00}),
       {0x30, 0x20, 0x10, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes dib = clipboardBitmapFromBmpFile(c.file);
    const std::optional<BmpHeaders> headers = readBmpHeaders(c.file);
    ASSERT_TRUE(headers);
    // A top-down file has a negative height, while the clipboard bitmap is expected with the
    // positive one.
    const auto height = static_cast<uint32_t>(headers->height < 0 ? -headers->height : headers->height);
    EXPECT_EQ(pixelsOf(dib, static_cast<uint32_t>(headers->width), height), c.pixels);
    // pixelsOf returns early on a short bitmap but does not end the test, so the size is asserted
    // again before the read.
    ASSERT_GE(dib.size(), 32u);
    EXPECT_EQ(readLittleEndian32(dib, 24), 2835u);  // the resolution stays
  }
}

TEST(BitmapFormat, OtherFormsGiveNoClipboardBitmap) {
  const Bytes row24 = {1, 2, 3, 0};
  Bytes truncated = bmpFile(1, 2, 24, kBiRgb, {row24});  // two rows declared, one there
  Bytes notBmp = bmpFile(1, 1, 24, kBiRgb, {row24});
  notBmp[0] = 'X';
  Bytes coreHeader = bmpFile(1, 1, 24, kBiRgb, {row24});
  // Offset 14 holds the low byte of the info header's size; the upper three are zero, so the field
  // now reads 12.
  coreHeader[14] = 12;  // the old 12-byte header
  Bytes longHeader = bmpFile(1, 1, 24, kBiRgb, {row24});
  // The file has 58 bytes, so just 44 follow the file header.
  longHeader[14] = 200;  // longer than the file
  const std::pair<std::string, Bytes> cases[] = {
      {"8 bits", bmpFile(4, 1, 8, kBiRgb, {{1, 2, 3, 4}})},
      {"run-length encoded", bmpFile(1, 1, 24, 1, {row24})},
      {"24 bits through masks", bmpFile(1, 1, 24, kBiBitFields, {row24}, {0xFF, 0xFF00, 0xFF0000})},
      {"no width", bmpFile(0, 1, 24, kBiRgb, {row24})},
      {"no height", bmpFile(1, 0, 24, kBiRgb, {row24})},
      {"too wide", bmpFile(65536, 1, 24, kBiRgb, {row24})},
      {"rows beyond the file", truncated},
      {"no BM", notBmp},
      {"a 12-byte info header", coreHeader},
      {"an info header beyond the file", longHeader},
      {"a file header alone", Bytes(notBmp.begin(), notBmp.begin() + 14)},
      {"nothing", {}},
  };
  for (const auto& [name, file] : cases) EXPECT_TRUE(clipboardBitmapFromBmpFile(file).empty()) << name;
  EXPECT_FALSE(readBmpHeaders(coreHeader));
  EXPECT_FALSE(readBmpHeaders(longHeader));
}

TEST(BitmapFormat, PixelsGivenTopDownAreWrittenBottomUp) {
  // Two rows of two pixels, each row followed by one pixel of padding.
  const uint32_t pixels[] = {0xFF112233, 0x80445566, 0xDEADBEEF, 0x01778899, 0x02AABBCC};
  // The stride of 3 counts pixels, not bytes: the second row starts at pixels[3], and 0xDEADBEEF
  // at index 2 must not reach the result.
  const Bytes dib = clipboardBitmapFromPixels(2, 2, pixels, 3);
  // The bytes come out from the lowest up: 0x01778899 becomes 99 88 77 01, and the second row
  // comes first.
  EXPECT_EQ(pixelsOf(dib, 2, 2), (Bytes{0x99, 0x88, 0x77, 0x01, 0xCC, 0xBB, 0xAA, 0x02,  //
                                        0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x80}));
}

// The header holds the sides as signed and the image size as unsigned
// 32-bit numbers: a bitmap they cannot hold is refused, never written with
// a size that wrapped around (65536 x 16384 x 4 is 2^32, read as 0).
TEST(BitmapFormat, SizesTheHeaderCannotHoldAreRefused) {
  const uint32_t pixel = 0xFF000000;
  const std::span<const uint32_t> onePixel(&pixel, 1);  // never read for a refused size
  const std::vector<std::pair<uint32_t, uint32_t>> refused = {
      {65536, 16384}, {32768, 32768}, {0x80000000u, 1}, {1, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {1u << 30, 1}};
  for (const auto& [width, height] : refused)
    EXPECT_TRUE(clipboardBitmapFromPixels(width, height, onePixel, width).empty()) << width << " x " << height;
}

}  // namespace
}  // namespace base
