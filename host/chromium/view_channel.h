// ViewChannel: what a view that shows a browser control's page needs from the
// browser: the page sized to the view, its screencast, and the user's input.
// Views speak no protocol; this does it for them.
#pragma once

#include <functional>
#include <string>

#include "host/chromium/chromium_browser_control.h"
#include "host/chromium/input_events.h"

namespace host::chromium {

// GUI thread only; `control` must outlive the channel. Handlers run on the
// GUI thread from Browser::dispatchEvents(). Every operation opens the page
// first when needed (starting the browser again after it died) and does
// nothing when that fails.
class ViewChannel {
 public:
  struct Handlers {
    // A frame of the cast, or the screenshot that starts it: a JPEG image,
    // base64-encoded. Frames are acknowledged as they arrive, so a GUI thread
    // busy elsewhere does not stall the cast.
    std::function<void(std::string jpegBase64)> frame;
    // The control opened a new page (the browser was started again): size it
    // and start its cast anew.
    std::function<void()> pageRecreated;
  };

  ViewChannel(ChromiumBrowserControl& control, Handlers handlers);
  // Stops the cast of a page that is still there.
  ~ViewChannel();
  ViewChannel(const ViewChannel&) = delete;
  ViewChannel& operator=(const ViewChannel&) = delete;

  // Sizes the page's window and its viewport to width x height CSS pixels at
  // scale 1, as a focused page, and, with `cast`, (re)starts the cast at that
  // size with a screenshot as its first frame. False when there is no page or
  // the size is empty.
  bool showAt(int width, int height, bool cast = true);
  void stopScreencast();

  // Input goes out without waiting for the page.
  void sendMouse(const MouseInput& input);
  void sendKey(const KeyInput& input);
  // Typed text (an IME's committed text included), UTF-8.
  void insertText(const std::string& utf8);
  // The IME's text being composed, with the caret at `caret` (UTF-16 units);
  // "" ends the composition.
  void setComposition(const std::string& utf8, int caret);

 private:
  ChromiumBrowserControl& control_;
  Handlers handlers_;
  int subscription_ = 0;
};

}  // namespace host::chromium
