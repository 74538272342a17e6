// Conversions between QImage and the clipboard's device-independent bitmap.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace host::qt {

// A 40-byte BITMAPINFOHEADER (positive height, 32 bits, BI_BITFIELDS), the
// red, green and blue masks 0x00FF0000, 0x0000FF00, 0x000000FF, then the rows
// bottom-up as B, G, R, A bytes. Empty for a null image.
std::vector<uint8_t> deviceIndependentBitmap(const QImage& image);

// The image held by a BMP file's bytes; a null image when they hold none.
QImage imageFromBmpFile(const std::vector<uint8_t>& bmpFile);

}  // namespace host::qt
