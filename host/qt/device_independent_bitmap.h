// Conversions between QImage and the clipboard's device-independent bitmap.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace host::qt {

// The image in the clipboard's device-independent form (base/bitmap_format.h).
// Empty for a null image.
std::vector<uint8_t> deviceIndependentBitmap(const QImage& image);

// The image held by a BMP file's bytes; a null image when they hold none.
QImage imageFromBmpFile(const std::vector<uint8_t>& bmpFile);

}  // namespace host::qt
