// A desktop for the toolkit tests: a real window registry with a rendering
// window that hands out a document and records the messages sent to it, a clock that only sleeping moves, and an
// in-memory clipboard that counts its uses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/desktop.h"
#include "host/window_registry.h"

namespace page::testing {

class MemoryClipboard : public host::Clipboard {
 public:
  std::string text() override {
    ++uses;
    return text_;
  }
  void setText(const std::string& text) override {
    ++uses;
    clear();
    text_ = text;
  }
  std::vector<uint8_t> deviceIndependentBitmap() override {
    ++uses;
    return bitmap_;
  }
  // Keeps the BMP file as given; tests read it back with bmpFile().
  void setBitmap(const std::vector<uint8_t>& bmpFile) override {
    ++uses;
    clear();
    bmpFile_ = bmpFile;
  }
  void clear() override {
    text_.clear();
    bitmap_.clear();
    bmpFile_.clear();
  }

  // Setup and checks, not counted as uses.
  void holdText(std::string text) { text_ = std::move(text); }
  void holdBitmap(std::vector<uint8_t> deviceIndependentBitmap) { bitmap_ = std::move(deviceIndependentBitmap); }
  const std::string& heldText() const { return text_; }
  const std::vector<uint8_t>& bmpFile() const { return bmpFile_; }
  int uses = 0;

 private:
  std::string text_;
  std::vector<uint8_t> bitmap_;
  std::vector<uint8_t> bmpFile_;
};

class ToolkitDesktop : public host::Desktop {
 public:
  host::WindowRegistry& windows() override { return windows_; }
  void processPendingEvents() override { ++eventPasses; }
  uint32_t tickCount() override { return now; }
  void sleep(int ms) override {
    sleeps.push_back(ms);
    now += static_cast<uint32_t>(ms);
    if (afterSleep) afterSleep();
  }
  host::Clipboard& clipboard() override { return clipboard_; }

  // A rendering window that hands out `document` for "WM_HTML_GETOBJECT"
  // (so that re-binding finds it again) and records every other message.
  host::WindowHandle addRenderingWindow(host::ObjectHolder document = {}) {
    return addRenderingWindow([document] { return document; });
  }
  // The same, handing out whatever `currentDocument` gives at that moment
  // (a window whose page is replaced).
  host::WindowHandle addRenderingWindow(std::function<host::ObjectHolder()> currentDocument) {
    return windows_.createWindow(0, "Internet Explorer_Server",
                                 [this, currentDocument](const host::WindowMessage& m) {
                                   if (m.message == windows_.registerMessage("WM_HTML_GETOBJECT"))
                                     return std::optional<intptr_t>(windows_.tokenForObject(currentDocument()));
                                   messages.push_back(m);
                                   return std::optional<intptr_t>(0);
                                 });
  }

  uint32_t now = 0;
  std::function<void()> afterSleep;  // runs after each sleep has moved the clock
  std::vector<int> sleeps;
  int eventPasses = 0;
  std::vector<host::WindowMessage> messages;
  MemoryClipboard clipboard_;

 private:
  host::WindowRegistry windows_;
};

}  // namespace page::testing
