// MemoryClipboard: an in-process clipboard for hosts without a desktop: the
// headless desktop of tools and browser tests, and the simulated host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/clipboard.h"

namespace host {

// Holds a text or a bitmap (one at a time, like the system clipboard). A BMP
// file put on it (24 or 32 bits per pixel, uncompressed or bit fields) reads
// back in the clipboard's device-independent form (base/bitmap_format.h).
// Other BMP forms leave the clipboard empty. GUI thread.
class MemoryClipboard : public Clipboard {
 public:
  std::string text() override { return text_; }
  void setText(const std::string& text) override;
  std::vector<uint8_t> deviceIndependentBitmap() override { return bitmap_; }
  void setBitmap(const std::vector<uint8_t>& bmpFile) override;
  void clear() override;

 private:
  std::string text_;
  std::vector<uint8_t> bitmap_;
};

}  // namespace host
