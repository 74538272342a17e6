// Clipboard: the system clipboard as the page driver's image copy uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The device-independent bitmap form is a 40-byte BITMAPINFOHEADER, three
// 32-bit colour masks, then bottom-up 32-bit rows. Texts are ANSI code page.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text, "" when it holds none.
  virtual std::string text() = 0;
  // Empties the clipboard and puts the text on it.
  virtual void setText(const std::string& text) = 0;
  // The clipboard's bitmap as a device-independent bitmap, empty when none.
  virtual std::vector<uint8_t> deviceIndependentBitmap() = 0;
  // Empties the clipboard and puts the bitmap (a BMP file's bytes) on it;
  // empty bytes leave the clipboard empty.
  virtual void setBitmap(const std::vector<uint8_t>& bmpFile) = 0;
  virtual void clear() = 0;
};

}  // namespace host
