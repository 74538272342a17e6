/*
 * Builds a form's widgets, timers and TCP clients and connects their signals to the program's
 * handlers. Controls, timers and clients are found by name in maps, and each control keeps its
 * form, widget, registry handle and, for a web browser, its browser control. Signals reach the
 * program through the host's runHandler, so the window is not freed under a running handler.
 * Destruction has two steps: markDestroyed silences and hides the window, after which nearly every
 * operation does nothing, and release later frees what it owns.
 */
#include "host/qt/qt_window.h"

#include <QAbstractButton>
#include <QCloseEvent>

#include "base/codepage.h"
#include "host/qt/control_widgets.h"
#include "host/qt/qt_host.h"

namespace host::qt {
namespace {

// Texts set and read at run time are in the ANSI code page, while Qt strings are built from UTF-8;
// this function and read() convert between the two.
QString shown(std::string_view ansi) { return QString::fromStdString(base::ansiToUtf8(ansi)); }
std::string read(const QString& text) { return base::utf8ToAnsi(text.toStdString()); }

// The top-level widget: closing it by the window system destroys the window.
class FormWidget final : public QWidget {
 public:
  explicit FormWidget(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the host hides and frees it
    if (onClose_) onClose_();
  }

 private:
  std::function<void()> onClose_;
};

}  // namespace

QtWindow::QtWindow(QtHost& host, const WindowForm& form, WindowHandlers handlers)
    : host_(host), name_(form.name), handlers_(std::move(handlers)) {
  // The close callback may use this window freely: destroyWindow only queues the release, so the
  // widget outlives its own close event.
  widget_ = std::make_unique<FormWidget>([this] { host_.destroyWindow(*this); });
  widget_->setObjectName(QString::fromStdString(form.name));
  // Strings from the form are taken as UTF-8 and do not go through shown().
  widget_->setWindowTitle(QString::fromStdString(form.caption));
  widget_->move(form.x, form.y);
  widget_->setFixedSize(form.width, form.height);
  handle_ = host_.windows().createWindow(0, "Window");
  // Controls are built in form order, and a container is looked up among those already built. One
  // that comes after its children is not found, and they land directly on the window.
  for (const ControlForm& control : form.controls) buildControl(control);
  // Timers start out stopped; setTimerPeriod starts them.
  for (const std::string& timerName : form.timers) {
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, timerName] { fireTimer(timerName); });
    timers_.emplace(timerName, std::move(timer));
  }
  for (const std::string& clientName : form.tcpClients) {
    clients_.emplace(clientName, std::make_unique<QtTcpClient>([this, clientName] {
                       // Tested when the batch arrives, since the window may have been destroyed
                       // after the client was made.
                       if (destroyed_ || !handlers_.dataArrived) return;
                       host_.runHandler([&] { handlers_.dataArrived(*this, clientName); });
                     }));
  }
}

QtWindow::~QtWindow() { release(); }

void QtWindow::buildControl(const ControlForm& form) {
  QWidget* parent = widget_.get();
  WindowHandle parentHandle = handle_;
  if (!form.container.empty()) {
    if (const Control* container = findControl(form.container); container && container->widget) {
      parent = container->widget;
      parentHandle = container->handle;
    }
  }
  Control control;
  control.form = form;
  control.widget = createControlWidget(form, parent);
  control.widget->setObjectName(QString::fromStdString(form.name));
  control.handle = host_.windows().createWindow(parentHandle, controlClassName(form.kind));
  if (form.kind == ControlKind::kButton) {
    auto* button = control.widget.data();
    // The lambda outlives the form description passed in, so it holds its own copy of the name.
    std::string name = form.name;
    QObject::connect(static_cast<QAbstractButton*>(button), &QAbstractButton::clicked, button, [this, name] {
      if (destroyed_ || !handlers_.clicked) return;
      host_.runHandler([&] { handlers_.clicked(*this, name); });
    });
  }
  // Comes after the widget and handle exist, because the browser control is shown in the one and
  // its rendering window becomes a child of the other.
  if (form.kind == ControlKind::kWebBrowser)
    control.browser = host_.createBrowserControl(control.widget, control.handle, name_);
  controls_.emplace(form.name, std::move(control));
}

void QtWindow::fireTimer(const std::string& timer) {
  if (destroyed_ || !handlers_.timer) return;
  host_.runHandler([&] { handlers_.timer(*this, timer); });
}

const QtWindow::Control* QtWindow::findControl(std::string_view name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : &it->second;
}

QtWindow::Control* QtWindow::findControl(std::string_view name) {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : &it->second;
}

// Does not test destroyed_, so it still finds the widget of a destroyed window until release()
// clears the controls.
QWidget* QtWindow::controlWidget(std::string_view control) const {
  const Control* found = findControl(control);
  return found ? found->widget.data() : nullptr;
}

WindowHandle QtWindow::controlHandle(std::string_view control) {
  const Control* found = destroyed_ ? nullptr : findControl(control);
  return found ? found->handle : 0;
}

void QtWindow::setTimerPeriod(std::string_view timer, int ms) {
  if (destroyed_) return;
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  // Starting a running timer begins a new full interval: setting 500 ms again after 400 ms puts
  // the next tick 500 ms from now. Zero or a negative period stops it.
  if (ms > 0)
    it->second->start(ms);
  else
    it->second->stop();
}

int QtWindow::timerPeriod(std::string_view timer) const {
  if (destroyed_) return 0;
  auto it = timers_.find(timer);
  // A stopped timer reports 0, whatever period it had before.
  return it != timers_.end() && it->second->isActive() ? it->second->interval() : 0;
}

std::string QtWindow::text(std::string_view control) const {
  const Control* found = destroyed_ ? nullptr : findControl(control);
  return found ? read(controlText(found->widget, found->form.kind)) : std::string();
}

void QtWindow::setText(std::string_view control, std::string_view text) {
  if (Control* found = destroyed_ ? nullptr : findControl(control))
    setControlText(found->widget, found->form.kind, shown(text));
}

void QtWindow::appendText(std::string_view control, std::string_view text) {
  Control* found = destroyed_ ? nullptr : findControl(control);
  // Controls of other kinds are ignored, as are unknown names.
  if (found && found->form.kind == ControlKind::kEditBox) appendControlText(found->widget, found->form.kind, shown(text));
}

void QtWindow::setStatusText(std::string_view bar, int part, std::string_view text) {
  Control* found = destroyed_ ? nullptr : findControl(bar);
  // The bar has a single part, number 0; text for another part is dropped, and statusText answers
  // such a part with an empty string.
  if (found && found->form.kind == ControlKind::kStatusBar && part == 0)
    setControlText(found->widget, found->form.kind, shown(text));
}

std::string QtWindow::statusText(std::string_view bar, int part) const {
  const Control* found = destroyed_ ? nullptr : findControl(bar);
  if (!found || found->form.kind != ControlKind::kStatusBar || part != 0) return std::string();
  return read(controlText(found->widget, found->form.kind));
}

void QtWindow::redrawControl(std::string_view control) {
  Control* found = destroyed_ ? nullptr : findControl(control);
  // Paints at once instead of queueing an update, so the change shows even if the program does not
  // return to its event loop for a while.
  if (found && found->widget) found->widget->repaint();
}

BrowserControl* QtWindow::browser(std::string_view control) {
  Control* found = destroyed_ ? nullptr : findControl(control);
  return found ? found->browser.get() : nullptr;
}

TcpClient* QtWindow::tcpClient(std::string_view name) {
  if (destroyed_) return nullptr;
  auto it = clients_.find(name);
  return it == clients_.end() ? nullptr : it->second.get();
}

bool QtWindow::isEnabled() const { return !destroyed_ && widget_ && widget_->isEnabled(); }

void QtWindow::show() {
  if (!destroyed_ && widget_) widget_->show();
}

void QtWindow::setEnabled(bool enabled) {
  if (!destroyed_ && widget_) widget_->setEnabled(enabled);
}

// Runs its steps once, however often it is called. The widgets stay allocated, because the signal
// that led here may come from one of them.
void QtWindow::markDestroyed() {
  if (destroyed_) return;
  destroyed_ = true;
  for (auto& [name, timer] : timers_) timer->stop();
  for (auto& [name, client] : clients_) client->close();
  if (widget_) widget_->hide();
  host_.windows().destroyWindow(handle_);
}

// Called by the host and again by the destructor; the second call finds the maps empty and the
// widget gone. Marking first means a window that was never destroyed is also unregistered and its
// clients closed.
void QtWindow::release() {
  markDestroyed();
  clients_.clear();
  timers_.clear();
  // A browser control takes its view down with it, before the widgets go.
  for (auto& [name, control] : controls_) control.browser.reset();
  // Drops only the records: the control widgets belong to their parent widgets and are deleted
  // with the top-level widget below.
  controls_.clear();
  widget_.reset();
}

}  // namespace host::qt
