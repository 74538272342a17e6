// QtClipboard: the system clipboard through QClipboard.
#pragma once

#include "host/clipboard.h"

namespace host::qt {

// Needs a QGuiApplication; GUI thread only. Texts cross as ANSI code page and
// are shown to the system as UTF-8.
class QtClipboard final : public host::Clipboard {
 public:
  std::string text() override;
  void setText(const std::string& text) override;
  std::vector<uint8_t> deviceIndependentBitmap() override;
  void setBitmap(const std::vector<uint8_t>& bmpFile) override;
  void clear() override;
};

}  // namespace host::qt
