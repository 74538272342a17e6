// ViewedBrowserControl: a Chromium browser control together with the view
// that shows its page inside a web browser control's widget.
#pragma once

#include <QPointer>
#include <memory>

#include "host/chromium/chromium_browser_control.h"
#include "host/qt/browser_view.h"

namespace host::qt {

// Owns the control and its view; the view fills `container` and goes before
// the control. GUI thread only.
class ViewedBrowserControl final : public host::BrowserControl {
 public:
  // A non-empty `snapshotPath` keeps the view's newest picture in that PNG
  // file; `seen` says whether someone can see the view (see BrowserView).
  ViewedBrowserControl(host::chromium::Browser& browser, WindowRegistry& registry, QWidget* container,
                       WindowHandle controlHandle, const std::string& snapshotPath = {}, bool seen = true);
  ~ViewedBrowserControl() override;

  void browserNavigate(std::string_view url) override { control_.browserNavigate(url); }
  int browserReadyState() override { return control_.browserReadyState(); }
  void browserDocument(ObjectHolder& holder) override { control_.browserDocument(holder); }
  void browserRefresh() override { control_.browserRefresh(); }
  std::string browserNavigationError() override { return control_.browserNavigationError(); }
  WindowHandle renderingWindow() const override { return control_.renderingWindow(); }

  host::chromium::ChromiumBrowserControl& control() { return control_; }
  BrowserView* view() const { return view_.data(); }

 private:
  host::chromium::ChromiumBrowserControl control_;
  QPointer<BrowserView> view_;
};

}  // namespace host::qt
