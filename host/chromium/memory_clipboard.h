// MemoryClipboard: an in-process clipboard for hosts without a desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/clipboard.h"

namespace host::chromium {

// Holds a text or a bitmap (one at a time, like the system clipboard). A BMP
// file put on it (24 or 32 bits per pixel, uncompressed or bit fields) reads
// back as the device-independent form: a 40-byte BITMAPINFOHEADER (32 bits,
// BI_BITFIELDS), the masks 0x00FF0000, 0x0000FF00, 0x000000FF, then bottom-up
// 32-bit rows. Other BMP forms leave the clipboard empty. GUI thread.
class MemoryClipboard : public Clipboard {
 public:
  std::string text() override { return text_; }
  void setText(const std::string& text) override;
  std::vector<uint8_t> deviceIndependentBitmap() override { return bitmap_; }
  void setBitmap(const std::vector<uint8_t>& bmpFile) override;
  void clear() override;

  // The device-independent form of a BMP file, empty when unsupported.
  static std::vector<uint8_t> toDeviceIndependentBitmap(const std::vector<uint8_t>& bmpFile);

 private:
  std::string text_;
  std::vector<uint8_t> bitmap_;
};

}  // namespace host::chromium
