#include "host/qt/browser_view.h"

#include <QByteArray>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTimer>

#include "host/qt/view_input.h"

namespace host::qt {
namespace {

QImage decodeFrame(const std::string& base64) {
  const QByteArray bytes =
      QByteArray::fromBase64(QByteArray::fromRawData(base64.data(), static_cast<qsizetype>(base64.size())));
  return QImage::fromData(bytes, "JPEG");
}

}  // namespace

BrowserView::BrowserView(host::chromium::ChromiumBrowserControl& control, QWidget* parent, bool seen)
    : QWidget(parent),
      channel_(control, {[this](std::string base64) { takeFrame(std::move(base64)); },
                         [this] {
                           sizedTo_ = QSize();
                           scheduleSizing();
                         }}),
      seen_(seen) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  scheduleSizing();
}

BrowserView::~BrowserView() = default;

void BrowserView::takeFrame(std::string base64) {
  pendingFrame_ = std::move(base64);  // only the newest is ever decoded
  ++framesReceived_;
  update();
  if (snapshot_) snapshot_->pageChanged();
}

void BrowserView::keepSnapshot(const QString& path) {
  delete snapshot_;
  snapshot_ = new ViewSnapshot(path, [this] { return currentFrame(); }, this);
  if (framesReceived_ > 0) snapshot_->pageChanged();
  castWhenShownChanged();  // the cast starts now, if it did not run
}

QImage BrowserView::currentFrame() {
  if (!pendingFrame_.empty()) {
    QImage decoded = decodeFrame(pendingFrame_);
    pendingFrame_.clear();
    // A frame that fails to decode is dropped and the previous picture stays.
    if (!decoded.isNull()) frame_ = std::move(decoded);
  }
  return frame_;
}

void BrowserView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage frame = currentFrame();
  if (!frame.isNull()) painter.drawImage(QPoint(0, 0), frame);
  // Whatever the frame does not cover (none yet, or an old size) stays white.
  const QRect covered = frame.isNull() ? QRect() : QRect(QPoint(0, 0), frame.size());
  const QRegion rest = QRegion(rect()).subtracted(covered);
  for (const QRect& part : rest) painter.fillRect(part, Qt::white);
}

void BrowserView::resizeEvent(QResizeEvent*) { scheduleSizing(); }

void BrowserView::showEvent(QShowEvent*) {
  // A minimised window stays visible to Qt: its state tells.
  window()->installEventFilter(this);
  castWhenShownChanged();
}

void BrowserView::hideEvent(QHideEvent*) { castWhenShownChanged(); }

bool BrowserView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && event->type() == QEvent::WindowStateChange) castWhenShownChanged();
  return QWidget::eventFilter(watched, event);
}

bool BrowserView::wantsFrames() const {
  if (snapshot_) return true;
  return seen_ && isVisible() && !window()->isMinimized();
}

void BrowserView::castWhenShownChanged() {
  if (wantsFrames() == casting_) return;
  sizedTo_ = QSize();  // sized again, with the cast started or stopped
  scheduleSizing();
}

void BrowserView::scheduleSizing() {
  if (sizingScheduled_) return;
  sizingScheduled_ = true;
  // The zero timer fires from the event loop, so several resizes in a row lead to one sizePage
  // with the final size. Passing the view as context cancels the call if the view is destroyed
  // first.
  QTimer::singleShot(0, this, [this] {
    sizingScheduled_ = false;
    if (size() != sizedTo_) sizePage();
  });
}

void BrowserView::sizePage() {
  if (width() <= 0 || height() <= 0) return;
  const bool cast = wantsFrames();
  if (channel_.showAt(width(), height(), cast)) {
    sizedTo_ = size();
    casting_ = cast;
  }
}

void BrowserView::sendMouse(host::chromium::MouseInput::Kind kind, QMouseEvent* event) {
  channel_.sendMouse(mouseInput(kind, *event, clickCount_));
  event->accept();
}

void BrowserView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  caret_ = event->position().toPoint();
  // The count stays until the next press, so the release carries the same number: a double click
  // sends press 1, release 1, press 2, release 2.
  clickCount_ = 1;
  sendMouse(host::chromium::MouseInput::Kind::kPressed, event);
}

void BrowserView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt reports the second press of a double click here.
  clickCount_ = 2;
  sendMouse(host::chromium::MouseInput::Kind::kPressed, event);
}

void BrowserView::mouseReleaseEvent(QMouseEvent* event) { sendMouse(host::chromium::MouseInput::Kind::kReleased, event); }

void BrowserView::mouseMoveEvent(QMouseEvent* event) { sendMouse(host::chromium::MouseInput::Kind::kMoved, event); }

void BrowserView::wheelEvent(QWheelEvent* event) {
  channel_.sendMouse(wheelInput(*event));
  event->accept();
}

void BrowserView::keyPressEvent(QKeyEvent* event) {
  if (std::optional<host::chromium::KeyInput> input = keyInput(*event)) channel_.sendKey(*input);
  event->accept();
}

void BrowserView::keyReleaseEvent(QKeyEvent* event) {
  if (std::optional<host::chromium::KeyInput> input = keyInput(*event)) channel_.sendKey(*input);
  event->accept();
}

void BrowserView::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  const QString preedit = event->preeditString();
  // One event can carry both texts; the commit goes first, since the preedit belongs after it.
  if (!commit.isEmpty()) {
    channel_.insertText(commit.toStdString());
    composing_ = false;
  }
  if (!preedit.isEmpty()) {
    // Without a cursor attribute the caret stands at the end, so "ni" gives 2. Positions count
    // UTF-16 units, although the text is sent as UTF-8.
    int caret = static_cast<int>(preedit.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
      if (attribute.type == QInputMethodEvent::Cursor) caret = attribute.start;
    channel_.setComposition(preedit.toStdString(), caret);
    composing_ = true;
  } else if (composing_ && commit.isEmpty()) {
    // Both texts empty means the composition was cancelled, so the page's preedit is cleared, but
    // only if one was shown.
    channel_.setComposition("", 0);
    composing_ = false;
  }
  event->accept();
}

QVariant BrowserView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return true;
    // The last pressed point stands in, which puts the input method's window near the click.
    case Qt::ImCursorRectangle: return QRect(caret_, QSize(1, 16));  // the page's caret is not known here
    case Qt::ImHints: return static_cast<int>(Qt::ImhNone);
    default: return QWidget::inputMethodQuery(query);
  }
}

// Refusing the focus change lets Tab reach keyPressEvent and so the page.
bool BrowserView::focusNextPrevChild(bool) { return false; }

}  // namespace host::qt
