// BrowserControl: an embedded web browser as the agent drives it.
#pragma once

#include <string>
#include <string_view>

#include "host/object_holder.h"
#include "host/window_registry.h"

namespace host {

// READYSTATE values.
constexpr int kReadyStateUninitialized = 0;
constexpr int kReadyStateLoading = 1;
constexpr int kReadyStateComplete = 4;

// One browser view with its page. Its rendering window, of class
// "Internet Explorer_Server", is a child of the control's window in the
// registry and answers "WM_HTML_GETOBJECT" with a token for the document.
class BrowserControl {
 public:
  virtual ~BrowserControl() = default;
  // Starts a navigation to the URL (ANSI text); returns at once.
  virtual void browserNavigate(std::string_view url) = 0;
  // READYSTATE: 1 from the moment a navigation or reload is asked for or the
  // page starts loading by itself, 4 once the main frame has finished loading.
  virtual int browserReadyState() = 0;
  // Releases what the holder holds, then holds the current document.
  virtual void browserDocument(ObjectHolder& holder) = 0;
  // Reloads the current page; returns at once.
  virtual void browserRefresh() = 0;
  // Why the last navigation shows no page: "" while it is under way, once it
  // committed its document (or a later navigation the page started did), and
  // before any was asked for; otherwise the browser's error text (ANSI): an
  // address the browser refused (the view then shows a blank document), a
  // request that failed (the view shows the browser's error page), a
  // document the server answered with an HTTP error status ("HTTP 404"; the
  // view shows it), or an answer without a document (HTTP 204, a download:
  // the old one stays).
  virtual std::string browserNavigationError() = 0;
  // The rendering window ("Internet Explorer_Server").
  virtual WindowHandle renderingWindow() const = 0;
};

}  // namespace host
