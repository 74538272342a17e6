// BrowserView: shows a browser control's page through the page's screencast
// and sends the user's mouse, wheel, keys and text (IME included) to it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <string>

#include "host/chromium/chromium_browser_control.h"
#include "host/chromium/view_channel.h"
#include "host/qt/view_snapshot.h"

namespace host::qt {

// The page is sized to the view at scale 1, so the view's pixels are the
// page's CSS pixels. Frames come only when the page repaints: the view keeps
// the last one, is seeded with a screenshot, and restarts the cast after a
// resize or when the control opened a new page. Frames cost the browser CPU,
// so a view casts only while someone can see it: while it is shown in a
// window that is not minimised, on a display (`seen`), or while it keeps a
// snapshot. A view no one sees (`seen` false: no display) sizes the page all
// the same. GUI thread only; `control` must outlive the view.
class BrowserView final : public QWidget {
 public:
  BrowserView(host::chromium::ChromiumBrowserControl& control, QWidget* parent, bool seen = true);
  ~BrowserView() override;
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;

  // The newest frame received (decoded on demand); null before the first.
  QImage currentFrame();
  // How many frames (screenshots included) have arrived.
  int framesReceived() const { return framesReceived_; }
  // Keeps the view's newest picture in the PNG file `path` from now on.
  void keepSnapshot(const QString& path);
  // Null unless keepSnapshot() was called.
  ViewSnapshot* snapshot() const { return snapshot_; }
  // Whether the page casts its frames to the view now.
  bool casting() const { return casting_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // the window's minimising
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  bool focusNextPrevChild(bool next) override;  // Tab belongs to the page

 private:
  void scheduleSizing();
  // Someone can see the frames: a snapshot, or a view shown on a display.
  bool wantsFrames() const;
  // Sizes the page again when the cast should start or stop.
  void castWhenShownChanged();
  void sizePage();
  void takeFrame(std::string base64);
  void sendMouse(host::chromium::MouseInput::Kind kind, QMouseEvent* event);

  host::chromium::ViewChannel channel_;
  bool seen_ = true;
  bool sizingScheduled_ = false;
  bool casting_ = false;
  QSize sizedTo_;
  std::string pendingFrame_;  // base64 JPEG not yet decoded
  QImage frame_;
  int framesReceived_ = 0;
  ViewSnapshot* snapshot_ = nullptr;  // a child of the view
  int clickCount_ = 1;
  bool composing_ = false;
  QPoint caret_;
};

}  // namespace host::qt
