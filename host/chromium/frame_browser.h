// The frame browser service: IServiceProvider on a window object, and the
// frame's web browser object with its "Document".
#pragma once

#include <memory>
#include <string>

#include "host/automation.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

class PageTarget;

// The frame id of a window (or document) object of the page: its own
// context's frame, or the frame found by walking the window's index path from
// the top through the owner elements of each level (DOM.describeNode), which
// also crosses frames of other sites.
Result<std::string> frameIdOfWindow(const std::shared_ptr<ExecutionContext>& context, int64_t handle);

// The service provider of a window object. Its member "QueryService"
// (service id, interface id), called with IWebBrowserApp and IWebBrowser2,
// gives the frame's browser object.
class FrameServiceProvider : public AutomationObject {
 public:
  FrameServiceProvider(std::shared_ptr<ExecutionContext> context, int64_t windowHandle, std::shared_ptr<AutomationObject> window);
  Result<Variant> read(std::string_view name, std::span<const Variant> arguments) override;
  AutomationError write(std::string_view name, const Variant& value) override;
  Result<Variant> call(std::string_view name, std::span<const Variant> arguments) override;
  Result<std::shared_ptr<AutomationObject>> queryInterface(std::string_view iid) override;
  Result<std::string> defaultText() override { return std::string("[object IServiceProvider]"); }
  bool alive() const override { return context_->alive; }

 private:
  std::shared_ptr<ExecutionContext> context_;
  int64_t windowHandle_;
  std::shared_ptr<AutomationObject> window_;  // keeps the window's handle alive
};

// The web browser object of one frame: "Document" is the frame's current
// document, read from the frame's own session and default context (so a
// frame of another site works too); "LocationURL" its address.
class FrameBrowser : public AutomationObject {
 public:
  FrameBrowser(std::weak_ptr<PageTarget> page, std::string frameId);
  Result<Variant> read(std::string_view name, std::span<const Variant> arguments) override;
  AutomationError write(std::string_view name, const Variant& value) override;
  Result<Variant> call(std::string_view name, std::span<const Variant> arguments) override;
  Result<std::shared_ptr<AutomationObject>> queryInterface(std::string_view iid) override;
  Result<std::string> defaultText() override { return std::string("[object IWebBrowser2]"); }
  bool alive() const override;
  const std::string& frameId() const { return frameId_; }

 private:
  std::weak_ptr<PageTarget> page_;
  std::string frameId_;
};

// The current document of a frame of the page, or an empty holder's error.
Result<Variant> frameDocument(const std::shared_ptr<PageTarget>& page, const std::string& frameId, int waitMs);

}  // namespace host::chromium
