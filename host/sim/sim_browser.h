// SimBrowser: a scripted browser control on virtual time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/browser_control.h"
#include "host/sim/virtual_time_queue.h"
#include "host/sim/sim_document.h"
#include "host/sim/sim_web.h"

namespace host::sim {

// One load the browser was asked for or started by itself.
struct Navigation {
  enum class Kind { kNavigate, kRefresh, kLink };
  uint64_t time = 0;
  std::string url;
  Kind kind = Kind::kNavigate;
};

// Loads pages of a SimWeb: the ready state reads 1 from the moment a load
// begins and then follows the page's steps on the event queue; the new
// document replaces the old one at the first step. Its rendering window
// ("Internet Explorer_Server", a child of the control's window) answers
// "WM_HTML_GETOBJECT" with a token for the current document. Owned by its
// window (shared, so that documents' links can reach it weakly); the queue,
// web and registry must outlive it. Single thread.
class SimBrowser : public BrowserControl, public std::enable_shared_from_this<SimBrowser> {
 public:
  SimBrowser(VirtualTimeQueue& queue, const SimWeb& web, WindowRegistry& registry, WindowHandle control);
  ~SimBrowser() override;
  SimBrowser(const SimBrowser&) = delete;
  SimBrowser& operator=(const SimBrowser&) = delete;

  void browserNavigate(std::string_view url) override;
  int browserReadyState() override;
  void browserDocument(ObjectHolder& holder) override;
  void browserRefresh() override;
  std::string browserNavigationError() override { return closed_ ? std::string() : navigationError_; }
  WindowHandle renderingWindow() const override { return renderingWindow_; }

  // A clicked link: the page starts loading by itself.
  void followLink(std::string_view url);
  // The window went away: pending steps are dropped, later loads do nothing.
  void close();
  // The rendering window stops answering messages (a hung browser).
  void setHung(bool hung) { hung_ = hung; }

  const std::vector<Navigation>& navigations() const { return navigations_; }
  const std::shared_ptr<SimDocument>& document() const { return document_; }
  int readyStateReads() const { return readyStateReads_; }

 private:
  void load(std::string url, Navigation::Kind kind);
  void end(const SimPage& page);  // the load's first step: its document and outcome

  VirtualTimeQueue& queue_;
  const SimWeb& web_;
  WindowRegistry& registry_;
  WindowHandle renderingWindow_ = 0;
  int readyState_ = kReadyStateUninitialized;
  std::shared_ptr<SimDocument> document_;
  std::string currentUrl_;
  std::string navigationError_;
  std::vector<VirtualTimeQueue::EventId> pendingSteps_;
  std::vector<Navigation> navigations_;
  int readyStateReads_ = 0;
  bool closed_ = false;
  bool hung_ = false;
};

}  // namespace host::sim
