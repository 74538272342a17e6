// QtWindow: a live window built from a form, with its controls, timers and
// TCP clients.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/gui_host.h"
#include "host/qt/qt_tcp_client.h"

namespace host::qt {

class QtHost;

// Created and owned by QtHost. Every operation on a destroyed window does
// nothing and returns an empty value. GUI thread only.
class QtWindow final : public host::Window {
 public:
  // Builds the top-level widget (not shown) and every control at the form's
  // places, registers the window and its controls in the host's registry.
  QtWindow(QtHost& host, const WindowForm& form, WindowHandlers handlers);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  std::string_view name() const override { return name_; }
  bool isDestroyed() const override { return destroyed_; }
  WindowHandle handle() const override { return destroyed_ ? 0 : handle_; }
  WindowHandle controlHandle(std::string_view control) override;
  void setTimerPeriod(std::string_view timer, int ms) override;
  int timerPeriod(std::string_view timer) const override;
  std::string text(std::string_view control) const override;
  void setText(std::string_view control, std::string_view text) override;
  void appendText(std::string_view control, std::string_view text) override;
  void setStatusText(std::string_view bar, int part, std::string_view text) override;
  std::string statusText(std::string_view bar, int part) const override;
  void redrawControl(std::string_view control) override;
  BrowserControl* browser(std::string_view control) override;
  TcpClient* tcpClient(std::string_view name) override;
  bool isEnabled() const override;

  // For the host.
  QWidget* widget() const { return widget_.get(); }
  const WindowHandlers& handlers() const { return handlers_; }
  // The control's widget, null when there is none (tests look at them).
  QWidget* controlWidget(std::string_view control) const;
  void show();
  void setEnabled(bool enabled);
  // Stops timers, closes connections, hides the window and removes it from
  // the registry. Widgets and browser controls stay until release(), so a
  // handler further up the stack may still hold them.
  void markDestroyed();
  // Frees widgets, browser controls and clients. Only once no handler runs.
  void release();

 private:
  struct Control {
    ControlForm form;
    QPointer<QWidget> widget;
    WindowHandle handle = 0;
    std::unique_ptr<BrowserControl> browser;
  };

  const Control* findControl(std::string_view name) const;
  Control* findControl(std::string_view name);
  void buildControl(const ControlForm& form);
  void fireTimer(const std::string& timer);

  QtHost& host_;
  std::string name_;
  WindowHandlers handlers_;
  WindowHandle handle_ = 0;
  bool destroyed_ = false;
  std::unique_ptr<QWidget> widget_;
  std::map<std::string, Control, std::less<>> controls_;
  std::map<std::string, std::unique_ptr<QTimer>, std::less<>> timers_;
  std::map<std::string, std::unique_ptr<QtTcpClient>, std::less<>> clients_;
};

}  // namespace host::qt
