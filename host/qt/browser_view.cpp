#include "host/qt/browser_view.h"

#include <QByteArray>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTimer>

#include "host/qt/view_input.h"

namespace host::qt {
namespace {

using json = nlohmann::json;

constexpr int kFrameQuality = 85;
constexpr int kSizingTimeoutMs = 3000;

QImage decodeFrame(const std::string& base64) {
  const QByteArray bytes =
      QByteArray::fromBase64(QByteArray::fromRawData(base64.data(), static_cast<qsizetype>(base64.size())));
  return QImage::fromData(bytes, "JPEG");
}

}  // namespace

BrowserView::BrowserView(host::chromium::ChromiumBrowserControl& control, QWidget* parent)
    : QWidget(parent), control_(control) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  control_.setScreencastAutoAcknowledge(true);
  subscription_ = control_.subscribe([this](const std::string& method, const json& params) { onPageEvent(method, params); });
  scheduleSizing();
}

BrowserView::~BrowserView() {
  control_.unsubscribe(subscription_);
  if (control_.currentPage()) control_.post("Page.stopScreencast");
}

void BrowserView::onPageEvent(const std::string& method, const json& params) {
  if (method == "Page.screencastFrame") {
    auto data = params.find("data");
    if (data != params.end() && data->is_string()) takeFrame(data->get<std::string>());
  } else if (method == "Host.pageRecreated") {
    sizedTo_ = QSize();
    scheduleSizing();
  }
}

void BrowserView::takeFrame(std::string base64) {
  pendingFrame_ = std::move(base64);  // only the newest is ever decoded
  ++framesReceived_;
  update();
}

QImage BrowserView::currentFrame() {
  if (!pendingFrame_.empty()) {
    QImage decoded = decodeFrame(pendingFrame_);
    pendingFrame_.clear();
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

void BrowserView::scheduleSizing() {
  if (sizingScheduled_) return;
  sizingScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    sizingScheduled_ = false;
    if (size() != sizedTo_) sizePage();
  });
}

void BrowserView::sizePage() {
  std::shared_ptr<host::chromium::PageTarget> page = control_.page();
  if (!page || width() <= 0 || height() <= 0) return;
  sizedTo_ = size();
  // The surface the cast captures is the page's window: size that, then pin
  // the viewport to it at scale 1.
  if (auto connection = control_.browser().connection()) {
    std::shared_ptr<host::chromium::Session> browserSession = connection->browserSession();
    host::chromium::Reply window =
        browserSession->call("Browser.getWindowForTarget", {{"targetId", page->targetId()}}, kSizingTimeoutMs);
    if (window.ok() && window.result.contains("windowId")) {
      browserSession->call("Browser.setWindowBounds",
                           {{"windowId", window.result["windowId"]},
                            {"bounds", {{"width", width()}, {"height", height()}, {"windowState", "normal"}}}},
                           kSizingTimeoutMs);
    }
  }
  control_.call("Emulation.setDeviceMetricsOverride",
                {{"width", width()}, {"height", height()}, {"deviceScaleFactor", 1}, {"mobile", false}},
                kSizingTimeoutMs);
  control_.post("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  control_.post("Page.stopScreencast");
  control_.post("Page.startScreencast", {{"format", "jpeg"},
                                         {"quality", kFrameQuality},
                                         {"maxWidth", width()},
                                         {"maxHeight", height()},
                                         {"everyNthFrame", 1}});
  // A static page sends no frame of its own: start from a screenshot.
  host::chromium::Reply shot =
      control_.call("Page.captureScreenshot", {{"format", "jpeg"}, {"quality", kFrameQuality}}, kSizingTimeoutMs);
  if (shot.ok() && shot.result.contains("data") && shot.result["data"].is_string())
    takeFrame(shot.result["data"].get<std::string>());
}

void BrowserView::sendMouse(const char* type, QMouseEvent* event) {
  control_.post("Input.dispatchMouseEvent", mouseEventParams(type, *event, clickCount_));
  event->accept();
}

void BrowserView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  caret_ = event->position().toPoint();
  clickCount_ = 1;
  sendMouse("mousePressed", event);
}

void BrowserView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt reports the second press of a double click here.
  clickCount_ = 2;
  sendMouse("mousePressed", event);
}

void BrowserView::mouseReleaseEvent(QMouseEvent* event) { sendMouse("mouseReleased", event); }

void BrowserView::mouseMoveEvent(QMouseEvent* event) { sendMouse("mouseMoved", event); }

void BrowserView::wheelEvent(QWheelEvent* event) {
  control_.post("Input.dispatchMouseEvent", wheelEventParams(*event));
  event->accept();
}

void BrowserView::keyPressEvent(QKeyEvent* event) {
  if (std::optional<json> params = keyEventParams(*event)) control_.post("Input.dispatchKeyEvent", *params);
  event->accept();
}

void BrowserView::keyReleaseEvent(QKeyEvent* event) {
  if (std::optional<json> params = keyEventParams(*event)) control_.post("Input.dispatchKeyEvent", *params);
  event->accept();
}

void BrowserView::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  const QString preedit = event->preeditString();
  if (!commit.isEmpty()) {
    control_.post("Input.insertText", {{"text", commit.toStdString()}});
    composing_ = false;
  }
  if (!preedit.isEmpty()) {
    int caret = static_cast<int>(preedit.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
      if (attribute.type == QInputMethodEvent::Cursor) caret = attribute.start;
    control_.post("Input.imeSetComposition",
                  {{"text", preedit.toStdString()}, {"selectionStart", caret}, {"selectionEnd", caret}});
    composing_ = true;
  } else if (composing_ && commit.isEmpty()) {
    control_.post("Input.imeSetComposition", {{"text", ""}, {"selectionStart", 0}, {"selectionEnd", 0}});
    composing_ = false;
  }
  event->accept();
}

QVariant BrowserView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return QRect(caret_, QSize(1, 16));  // the page's caret is not known here
    case Qt::ImHints: return static_cast<int>(Qt::ImhNone);
    default: return QWidget::inputMethodQuery(query);
  }
}

bool BrowserView::focusNextPrevChild(bool) { return false; }

}  // namespace host::qt
