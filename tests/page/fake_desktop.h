// A desktop for PageDriver tests: a real window registry, an event pump that
// counts its calls and can run a hook, and rendering windows that hand out a
// document for "WM_HTML_GETOBJECT".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/desktop.h"
#include "host/window_registry.h"

namespace page::testing {

class NullClipboard : public host::Clipboard {
 public:
  std::string text() override { return std::string(); }
  void setText(const std::string&) override {}
  std::vector<uint8_t> deviceIndependentBitmap() override { return {}; }
  void setBitmap(const std::vector<uint8_t>&) override {}
  void clear() override {}
};

class FakeDesktop : public host::Desktop {
 public:
  host::WindowRegistry& windows() override { return windows_; }
  void processPendingEvents() override {
    ++eventPasses;
    if (onEvents) onEvents();
  }
  uint32_t tickCount() override { return now; }
  void sleep(int ms) override { now += static_cast<uint32_t>(ms); }
  host::Clipboard& clipboard() override { return clipboard_; }

  // A window of class "Internet Explorer_Server" under `parent` that answers
  // "WM_HTML_GETOBJECT" with a token for what `document` gives at that time.
  host::WindowHandle addRenderingWindow(host::WindowHandle parent, std::function<host::ObjectHolder()> document,
                                        std::string className = "Internet Explorer_Server") {
    return windows_.createWindow(parent, std::move(className),
                                 [this, document](const host::WindowMessage& m) -> std::optional<intptr_t> {
                                   if (m.message != windows_.registerMessage("WM_HTML_GETOBJECT")) return 0;
                                   ++getObjectMessages;
                                   lastTimeoutMs = m.timeoutMs;
                                   if (hung) return std::nullopt;
                                   return windows_.tokenForObject(document());
                                 });
  }

  int eventPasses = 0;
  int getObjectMessages = 0;
  int lastTimeoutMs = -1;
  bool hung = false;
  uint32_t now = 0;
  std::function<void()> onEvents;

 private:
  host::WindowRegistry windows_;
  NullClipboard clipboard_;
};

}  // namespace page::testing
