/*
 * Simulates a browser control on a virtual clock. A navigation, refresh or followed link goes
 * through load(), which records it, drops the steps of the previous load and schedules the
 * ready-state changes of the new page. The first step to run also installs the document through
 * end(). The document can be fetched directly or through a message to the rendering window, and
 * close() stops further loading.
 */
#include "host/sim/sim_browser.h"

#include <algorithm>

#include "host/platform_names.h"

namespace host::sim {

SimBrowser::SimBrowser(VirtualTimeQueue& queue, const SimWeb& web, WindowRegistry& registry, WindowHandle control)
    : queue_(queue), web_(web), registry_(registry) {
  const uint32_t getObject = registry_.registerMessage(kGetObjectMessage);
  renderingWindow_ = registry_.createWindow(control, std::string(kRenderingWindowClass),
                                            [this, getObject](const WindowMessage& message) -> std::optional<intptr_t> {
                                              // A hung window gives no answer at all, which
                                              // differs from the 0 for another message or a
                                              // missing document.
                                              if (hung_) return std::nullopt;
                                              if (message.message != getObject || !document_) return 0;
                                              return registry_.tokenForObject(document_->holder());
                                            });
}

SimBrowser::~SimBrowser() {
  // The window may outlive this object, and its procedure captures this, as the scheduled steps
  // do. Both are detached here so that neither runs on a destroyed browser.
  if (registry_.exists(renderingWindow_)) registry_.setProcedure(renderingWindow_, {});
  for (VirtualTimeQueue::EventId id : pendingSteps_) queue_.cancel(id);
}

void SimBrowser::browserNavigate(std::string_view url) { load(std::string(url), Navigation::Kind::kNavigate); }

void SimBrowser::browserRefresh() { load(currentUrl_, Navigation::Kind::kRefresh); }

void SimBrowser::followLink(std::string_view url) { load(std::string(url), Navigation::Kind::kLink); }

int SimBrowser::browserReadyState() {
  ++readyStateReads_;
  return closed_ ? kReadyStateUninitialized : readyState_;
}

void SimBrowser::browserDocument(ObjectHolder& holder) {
  holder.clear();
  if (!closed_ && document_) holder = document_->holder();
}

void SimBrowser::close() {
  closed_ = true;
  for (VirtualTimeQueue::EventId id : pendingSteps_) queue_.cancel(id);
  pendingSteps_.clear();
}

void SimBrowser::end(const SimPage& page) {
  if (page.ending != LoadEnding::kPage) navigationError_ = page.errorText;
  // With kNoDocument the document already shown stays and only the error text changes. If there is
  // none yet, an empty one is installed below.
  if (page.ending == LoadEnding::kNoDocument && document_) return;
  // A refused load gets an empty document even when the page has a builder.
  const bool built = page.build && page.ending != LoadEnding::kRefused;
  document_ = built ? page.build() : SimDocument::create("");
  document_->attachTo(weak_from_this());
}

void SimBrowser::load(std::string url, Navigation::Kind kind) {
  if (closed_) return;
  navigations_.push_back({queue_.now(), url, kind});
  // A new load replaces the one in progress; steps left over would set the ready state, and
  // perhaps the document, of the old page.
  for (VirtualTimeQueue::EventId id : pendingSteps_) queue_.cancel(id);
  pendingSteps_.clear();
  currentUrl_ = url;
  readyState_ = kReadyStateLoading;
  navigationError_.clear();
  SimPage page = web_.pageFor(url);
  // Shared by all steps of this load, so the document is built once. Until the first step runs,
  // the previous document stays available while the state is already loading.
  auto installed = std::make_shared<bool>(false);
  const uint64_t start = queue_.now();
  for (const ReadyStep& step : page.steps) {
    int state = step.readyState;
    // Delays count from the start of the load, not from the previous step: with a start of 500,
    // steps at 100 and 300 run at 600 and 800. Negative delays count as 0.
    pendingSteps_.push_back(queue_.schedule(start + static_cast<uint64_t>(std::max(step.afterMs, 0)),
                                            [this, state, installed, page] {
                                              if (!*installed) {
                                                *installed = true;
                                                // The document is in place before the state changes,
                                                // so a reader that sees the new state also finds the
                                                // new document.
                                                end(page);
                                              }
                                              readyState_ = state;
                                            }));
  }
}

}  // namespace host::sim
