// SimClipboard: an in-memory clipboard for the simulated host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/clipboard.h"

namespace host::sim {

// Holds a text or a bitmap, never both. A bitmap set as a BMP file is kept
// without its 14-byte file header, as a device-independent bitmap. Single
// thread.
class SimClipboard : public Clipboard {
 public:
  std::string text() override { return text_; }
  void setText(const std::string& text) override {
    clear();
    text_ = text;
  }
  std::vector<uint8_t> deviceIndependentBitmap() override { return bitmap_; }
  void setBitmap(const std::vector<uint8_t>& bmpFile) override {
    clear();
    constexpr size_t kFileHeader = 14;
    if (bmpFile.size() > kFileHeader && bmpFile[0] == 'B' && bmpFile[1] == 'M')
      bitmap_.assign(bmpFile.begin() + kFileHeader, bmpFile.end());
  }
  void clear() override {
    text_.clear();
    bitmap_.clear();
  }

 private:
  std::string text_;
  std::vector<uint8_t> bitmap_;
};

}  // namespace host::sim
