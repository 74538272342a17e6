/*
 * Simulates a window on top of the host's window registry and event queue. create() turns the form
 * into registry windows, controls, timer slots and clients, and the other operations look these up
 * by name to read or change the stored data. Timer events and client callbacks lead back into the
 * handlers given at construction. usable() guards the operations that act on the window, while
 * text(), statusText() and timerPeriod() check only destroyed_ and so still answer after the host
 * has exited. destroy() takes everything down once.
 */
#include "host/sim/sim_window.h"

#include "base/codepage.h"
#include "host/sim/sim_host.h"

namespace host::sim {

SimWindow::SimWindow(SimHost& host, WindowForm form, WindowHandlers handlers)
    : host_(host), form_(std::move(form)), handlers_(std::move(handlers)) {}

SimWindow::~SimWindow() {
  // The queued timer actions hold this pointer, so none may outlive the window, even when
  // destroy() was never called.
  for (auto& [name, timer] : timers_) host_.queue().cancel(timer.event);
}

bool SimWindow::usable() const { return !destroyed_ && !host_.hasExited(); }

void SimWindow::create() {
  WindowRegistry& registry = host_.windows();
  handle_ = registry.createWindow(0, "AgentWindow");
  controls_.reserve(form_.controls.size());
  for (const ControlForm& controlForm : form_.controls) {
    WindowHandle parent = handle_;
    // Only controls already pushed can be found, so a container must come before its contents in
    // the form; otherwise the control becomes a direct child of the window.
    if (!controlForm.container.empty())
      if (const Control* container = findControl(controlForm.container)) parent = container->handle;
    Control control;
    control.form = controlForm;
    control.handle = registry.createWindow(parent, controlClassName(controlForm.kind));
    // Captions are converted from UTF-8 here, but setText() stores its bytes as given.
    control.text = base::utf8ToAnsi(controlForm.caption);
    if (controlForm.kind == ControlKind::kWebBrowser)
      control.browser = std::make_shared<SimBrowser>(host_.queue(), host_.web(), registry, control.handle);
    controls_.push_back(std::move(control));
  }
  for (const std::string& timer : form_.timers) timers_[timer] = Timer{};
  for (const std::string& client : form_.tcpClients) {
    clients_[client] = std::make_unique<SimTcpClient>(
        host_.peer(),
        [this, client] {
          if (handlers_.dataArrived) handlers_.dataArrived(*this, client);
        },
        [this] { return usable(); });
  }
  host_.record(*this, WindowEvent::Kind::kCreated);
}

void SimWindow::destroy() {
  if (destroyed_) return;
  // Set first, so that a call back into the window during the teardown finds it unusable and a
  // nested destroy() returns at once.
  destroyed_ = true;
  for (auto& [name, timer] : timers_) {
    host_.queue().cancel(timer.event);
    timer = Timer{};
  }
  for (auto& [name, client] : clients_) client->close();
  for (Control& control : controls_)
    if (control.browser) control.browser->close();
  host_.windows().destroyWindow(handle_);
  host_.record(*this, WindowEvent::Kind::kDestroyed);
  if (handlers_.destroyed) handlers_.destroyed(*this);
}

SimWindow::Control* SimWindow::findControl(std::string_view name) {
  for (Control& control : controls_)
    if (control.form.name == name) return &control;
  return nullptr;
}

const SimWindow::Control* SimWindow::findControl(std::string_view name) const {
  for (const Control& control : controls_)
    if (control.form.name == name) return &control;
  return nullptr;
}

WindowHandle SimWindow::controlHandle(std::string_view control) {
  const Control* found = usable() ? findControl(control) : nullptr;
  return found ? found->handle : 0;
}

void SimWindow::scheduleTimer(const std::string& name, Timer& timer) {
  // The action looks the timer up again by its own copy of the name; entries in timers_ are never
  // erased, so this succeeds. The next due time counts from the clock when the event runs: with a
  // period of 100, an event due at 100 that runs at 350 is followed by one at 450.
  timer.event = host_.queue().scheduleAfter(static_cast<uint64_t>(timer.period), [this, name] {
    Timer& due = timers_.find(name)->second;
    due.event = 0;
    if (!usable() || due.period <= 0) return;
    // Queued before the handler runs, so that a handler which stops the timer, changes its period
    // or destroys the window also cancels this next event.
    scheduleTimer(name, due);  // periodic until stopped, as a window timer is
    if (handlers_.timer) handlers_.timer(*this, name);
  });
}

void SimWindow::setTimerPeriod(std::string_view timer, int ms) {
  if (!usable()) return;
  auto it = timers_.find(timer);
  if (it == timers_.end()) return;
  // An idle timer holds event 0, which cancel() ignores because ids start at 1.
  host_.queue().cancel(it->second.event);
  it->second = Timer{ms > 0 ? ms : 0, 0};
  if (ms > 0) scheduleTimer(it->first, it->second);
}

int SimWindow::timerPeriod(std::string_view timer) const {
  auto it = timers_.find(timer);
  return destroyed_ || it == timers_.end() ? 0 : it->second.period;
}

std::string SimWindow::text(std::string_view control) const {
  const Control* found = destroyed_ ? nullptr : findControl(control);
  return found ? found->text : std::string();
}

void SimWindow::setText(std::string_view control, std::string_view text) {
  if (!usable()) return;
  if (Control* found = findControl(control)) found->text = std::string(text);
}

void SimWindow::type(std::string_view box, std::string_view text) { setText(box, text); }

void SimWindow::appendText(std::string_view control, std::string_view text) {
  if (!usable()) return;
  if (Control* found = findControl(control)) found->text += text;
}

void SimWindow::setStatusText(std::string_view bar, int part, std::string_view text) {
  if (!usable()) return;
  if (Control* found = findControl(bar)) found->statusParts[part] = std::string(text);
}

std::string SimWindow::statusText(std::string_view bar, int part) const {
  const Control* found = destroyed_ ? nullptr : findControl(bar);
  if (!found) return std::string();
  auto it = found->statusParts.find(part);
  return it == found->statusParts.end() ? std::string() : it->second;
}

void SimWindow::redrawControl(std::string_view control) {
  if (!usable()) return;
  if (Control* found = findControl(control)) ++found->redraws;
}

int SimWindow::redrawCount(std::string_view control) const {
  const Control* found = findControl(control);
  return found ? found->redraws : 0;
}

BrowserControl* SimWindow::browser(std::string_view control) {
  Control* found = usable() ? findControl(control) : nullptr;
  return found ? found->browser.get() : nullptr;
}

SimBrowser* SimWindow::simBrowser(std::string_view control) const {
  const Control* found = findControl(control);
  return found ? found->browser.get() : nullptr;
}

TcpClient* SimWindow::tcpClient(std::string_view name) {
  auto it = clients_.find(name);
  return !usable() || it == clients_.end() ? nullptr : it->second.get();
}

bool SimWindow::click(std::string_view button) {
  if (!usable() || !shown_ || !enabled_) return false;
  const Control* found = findControl(button);
  if (!found || found->form.kind != ControlKind::kButton) return false;
  // The click counts as done even when no handler is set.
  if (handlers_.clicked) handlers_.clicked(*this, button);
  return true;
}

}  // namespace host::sim
