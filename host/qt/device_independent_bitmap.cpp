#include "host/qt/device_independent_bitmap.h"

#include <cstring>

namespace host::qt {
namespace {

void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> deviceIndependentBitmap(const QImage& source) {
  if (source.isNull()) return {};
  // ARGB32 is 0xAARRGGBB per pixel: B, G, R, A in memory on little-endian.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  const uint32_t width = static_cast<uint32_t>(image.width());
  const uint32_t height = static_cast<uint32_t>(image.height());
  const uint32_t rowBytes = width * 4;
  std::vector<uint8_t> out;
  out.reserve(52 + static_cast<size_t>(rowBytes) * height);
  putLittleEndian(out, 40, 4);       // biSize
  putLittleEndian(out, width, 4);    // biWidth
  putLittleEndian(out, height, 4);   // biHeight: positive, rows bottom-up
  putLittleEndian(out, 1, 2);        // biPlanes
  putLittleEndian(out, 32, 2);       // biBitCount
  putLittleEndian(out, 3, 4);        // biCompression: BI_BITFIELDS
  putLittleEndian(out, rowBytes * height, 4);  // biSizeImage
  putLittleEndian(out, 0, 4);        // biXPelsPerMeter
  putLittleEndian(out, 0, 4);        // biYPelsPerMeter
  putLittleEndian(out, 0, 4);        // biClrUsed
  putLittleEndian(out, 0, 4);        // biClrImportant
  putLittleEndian(out, 0x00FF0000, 4);
  putLittleEndian(out, 0x0000FF00, 4);
  putLittleEndian(out, 0x000000FF, 4);
  for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    for (uint32_t x = 0; x < width; ++x) putLittleEndian(out, row[x], 4);
  }
  return out;
}

QImage imageFromBmpFile(const std::vector<uint8_t>& bmpFile) {
  if (bmpFile.empty()) return QImage();
  return QImage::fromData(bmpFile.data(), static_cast<int>(bmpFile.size()), "BMP");
}

}  // namespace host::qt
