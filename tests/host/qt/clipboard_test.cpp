// The clipboard on QClipboard: texts in the code page, bitmaps as DIBs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstring>

#include "base/codepage.h"
#include "host/qt/qt_clipboard.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
  uint16_t value = 0;
  std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

std::vector<uint8_t> bmpFile(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(QtClipboard, TextRoundTripsInTheCodePage) {
  host::qt::QtClipboard clipboard;
  clipboard.setText(base::ansi("下一页 page 2"));
  EXPECT_EQ(clipboard.text(), base::ansi("下一页 page 2"));
  clipboard.clear();
  EXPECT_EQ(clipboard.text(), "");
}

TEST(QtClipboard, BitmapReadsAsBottomUpDibWithColourMasks) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setPixelColor(0, 0, QColor(255, 0, 0));  // top left red
  image.setPixelColor(2, 1, QColor(0, 0, 255));  // bottom right blue
  host::qt::QtClipboard clipboard;
  clipboard.setBitmap(bmpFile(image));
  const std::vector<uint8_t> dib = clipboard.deviceIndependentBitmap();

  ASSERT_EQ(dib.size(), 40u + 12u + 3u * 2u * 4u);
  EXPECT_EQ(le32(dib, 0), 40u);   // biSize
  EXPECT_EQ(le32(dib, 4), 3u);    // biWidth
  EXPECT_EQ(le32(dib, 8), 2u);    // biHeight, positive: bottom-up
  EXPECT_EQ(le16(dib, 12), 1u);   // biPlanes
  EXPECT_EQ(le16(dib, 14), 32u);  // biBitCount
  EXPECT_EQ(le32(dib, 16), 3u);   // BI_BITFIELDS
  EXPECT_EQ(le32(dib, 20), 24u);  // biSizeImage
  EXPECT_EQ(le32(dib, 40), 0x00FF0000u);
  EXPECT_EQ(le32(dib, 44), 0x0000FF00u);
  EXPECT_EQ(le32(dib, 48), 0x000000FFu);
  const size_t pixels = 52;
  auto pixel = [&](int x, int rowFromBottom) { return le32(dib, pixels + (rowFromBottom * 3 + x) * 4) & 0xFFFFFFu; };
  EXPECT_EQ(pixel(2, 0), 0x0000FFu);  // the image's bottom row comes first
  EXPECT_EQ(pixel(0, 1), 0xFF0000u);
  EXPECT_EQ(pixel(1, 1), 0xFFFFFFu);
}

TEST(QtClipboard, EmptyOrBrokenBitmapLeavesTheClipboardEmpty) {
  host::qt::QtClipboard clipboard;
  clipboard.setText("something");
  clipboard.setBitmap({});
  EXPECT_EQ(clipboard.text(), "");
  EXPECT_TRUE(clipboard.deviceIndependentBitmap().empty());
  clipboard.setBitmap({'B', 'M', 1, 2, 3});
  EXPECT_TRUE(clipboard.deviceIndependentBitmap().empty());
}

}  // namespace
