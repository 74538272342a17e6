/*
 * Converts between QImage pixels and the bitmap bytes that the clipboard and BMP files use.
 */
#include "host/qt/device_independent_bitmap.h"

#include "base/bitmap_format.h"

namespace host::qt {

std::vector<uint8_t> deviceIndependentBitmap(const QImage& source) {
  if (source.isNull()) return {};
  // ARGB32 holds each pixel as one 0xAARRGGBB value.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const auto width = static_cast<uint32_t>(image.width());
  const auto height = static_cast<uint32_t>(image.height());
  const size_t pixelsPerRow = static_cast<size_t>(image.bytesPerLine()) / 4;
  // The last row counts only its visible pixels, so the span never reaches past them: with 3
  // pixels per row, a 3 by 2 image gives (2 - 1) * 3 + 3 = 6.
  const std::span<const uint32_t> pixels(reinterpret_cast<const uint32_t*>(image.constBits()),
                                         (height - 1) * pixelsPerRow + width);
  return base::clipboardBitmapFromPixels(width, height, pixels, pixelsPerRow);
}

QImage imageFromBmpFile(const std::vector<uint8_t>& bmpFile) {
  if (bmpFile.empty()) return QImage();
  return QImage::fromData(bmpFile.data(), static_cast<int>(bmpFile.size()), "BMP");
}

}  // namespace host::qt
