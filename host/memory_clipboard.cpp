/*
 * Keeps one text or one bitmap in memory; each setter clears both first, so a new entry replaces
 * either kind.
 */
#include "host/memory_clipboard.h"

#include "base/bitmap_format.h"

namespace host {

void MemoryClipboard::setText(const std::string& text) {
  clear();
  text_ = text;
}

void MemoryClipboard::setBitmap(const std::vector<uint8_t>& bmpFile) {
  clear();
  bitmap_ = base::clipboardBitmapFromBmpFile(bmpFile);
}

void MemoryClipboard::clear() {
  text_.clear();
  bitmap_.clear();
}

}  // namespace host
