#include "host/qt/viewed_browser_control.h"

#include <QEvent>
#include <QObject>

namespace host::qt {
namespace {

// Keeps the view the size of its container.
class FillContainer final : public QObject {
 public:
  // Being a child of the view, the filter is deleted with it, and Qt then drops it from the
  // container.
  FillContainer(QWidget* container, QWidget* view) : QObject(view), view_(view) { container->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) view_->setGeometry(static_cast<QWidget*>(watched)->rect());
    // False lets the container handle the event as well.
    return false;
  }

 private:
  QWidget* view_;
};

}  // namespace

ViewedBrowserControl::ViewedBrowserControl(host::chromium::Browser& browser, WindowRegistry& registry,
                                           QWidget* container, WindowHandle controlHandle,
                                           const std::string& snapshotPath, bool seen)
    : control_(browser, registry, controlHandle) {
  if (!container) return;
  view_ = new BrowserView(control_, container, seen);
  view_->setGeometry(container->rect());
  new FillContainer(container, view_);
  if (!snapshotPath.empty()) view_->keepSnapshot(QString::fromStdString(snapshotPath));
}

// The view was built on control_, so it must go before the members do. If the container has
// already deleted it, the QPointer is null and the delete does nothing.
ViewedBrowserControl::~ViewedBrowserControl() { delete view_.data(); }

}  // namespace host::qt
