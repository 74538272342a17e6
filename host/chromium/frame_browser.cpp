/*
 * Leads from a window object inside a page to a browser object for the frame it belongs to.
 * QueryService on FrameServiceProvider turns the window into a frame id through frameIdOfWindow()
 * and hands out a FrameBrowser, whose Document and LocationURL go through frameDocument(). The
 * provider is tied to one context and fails once that is dead. FrameBrowser keeps just a weak page
 * and the frame id and looks the context up at each read, so it follows the frame to new
 * documents.
 */
#include "host/chromium/frame_browser.h"

#include "host/chromium/bridge_answer.h"
#include "host/chromium/bridge_request.h"
#include "host/chromium/page_target.h"
#include "host/chromium/remote_object.h"
#include "host/platform_names.h"
#include "base/ascii.h"
#include "base/codepage.h"

namespace host::chromium {
namespace {

bool equalsName(std::string_view a, std::string_view b) { return base::equalsIgnoringAsciiCase(a, b); }

// A loaded frame has its context already; a frame without one (not loaded
// yet, lazy) is not waited for long.
constexpr int kFrameContextWaitMs = 1000;

}  // namespace

Result<std::string> frameIdOfWindow(const std::shared_ptr<ExecutionContext>& context, int64_t handle) {
  Result<json> answer = bridgeRequest(context, BridgeOp::kWindowPath, handle, "", json::array());
  if (!answer.ok()) return answer.error;
  const json& value = answer.value;
  if (!value.is_array() || value.empty()) return AutomationError::kTypeMismatch;
  // Tested before the answer's kind, so that a failure inside the page keeps its own error and
  // does not become a type mismatch.
  if (std::optional<FailureCode> failure = failureCodeOf(value)) return failureKind(*failure);
  if (value[0] != static_cast<int>(AnswerKind::kWindowPath) || value.size() < 3 || !value[1].is_array()) return AutomationError::kTypeMismatch;
  // The answer is [kind, [frame indexes], flag]. A true flag settles the matter without a walk:
  // the frame is the one this context belongs to.
  if (value[2] == true) return context->frameId;
  auto page = context->page.lock();
  if (!page) return AutomationError::kEmptyObject;
  // From the top down: at each level the frame's own context finds the owner
  // element of the next frame, and the protocol tells that element's frame.
  std::string frame = page->targetId();
  // For the path [2, 0] the top frame's context finds the owner element at index 2, and the
  // context of that element's frame finds the one at index 0, whose frame id is the result. An
  // empty path returns the top frame, for which the page's target id stands.
  for (const json& index : value[1]) {
    auto level = page->defaultContext(frame, kFrameContextWaitMs);
    if (!level) return AutomationError::kEmptyObject;
    Result<std::string> owner = bridgeRequestObjectId(level, BridgeOp::kFrameOwner, kWindowHandle, json::array({index}));
    if (!owner.ok()) return owner.error;
    // Frames may live in different sessions, and an object id is valid only in the session that
    // issued it, so the level's own session is used, not that of `context`.
    auto session = level->session.lock();
    if (!session) return AutomationError::kEmptyObject;
    Reply node = session->call("DOM.describeNode", {{"objectId", owner.value}});
    // Released before the answer is checked, so a failed describeNode does not leave the element
    // held in the page.
    releaseRemoteObjectId(level, owner.value);
    if (!node.ok()) return node.error;
    frame = node.result["node"].value("frameId", "");
    // An element for which the protocol names no frame gives the walk nowhere to go on.
    if (frame.empty()) return AutomationError::kNotSupported;
  }
  return frame;
}

Result<Variant> frameDocument(const std::shared_ptr<PageTarget>& page, const std::string& frameId, int waitMs) {
  if (!page) return AutomationError::kEmptyObject;
  auto context = page->defaultContext(frameId, waitMs);
  if (!context) return AutomationError::kEmptyObject;
  // No call into the page: a page busy with its own work is bound all the
  // same, and its reads tell when it can answer.
  return Variant(ObjectHolder(std::make_shared<RemoteObject>(context, kDocumentHandle, ObjectKind::kDocument)));
}

FrameServiceProvider::FrameServiceProvider(std::shared_ptr<ExecutionContext> context, int64_t windowHandle,
                                           std::shared_ptr<AutomationObject> window)
    : context_(std::move(context)), windowHandle_(windowHandle), window_(std::move(window)) {}

// Reading with arguments is the same as calling. A bare read of QueryService has no arguments and
// so ends in kTypeMismatch.
Result<Variant> FrameServiceProvider::read(std::string_view name, std::span<const Variant> arguments) {
  return call(name, arguments);
}

AutomationError FrameServiceProvider::write(std::string_view, const Variant&) { return AutomationError::kNotSupported; }

Result<Variant> FrameServiceProvider::call(std::string_view name, std::span<const Variant> arguments) {
  if (!context_->alive) return AutomationError::kEmptyObject;
  if (!equalsName(name, "QueryService")) return AutomationError::kNoSuchMember;
  // Both ids must be text; arguments beyond the second are ignored.
  if (arguments.size() < 2 || arguments[0].type() != Variant::Type::kText || arguments[1].type() != Variant::Type::kText)
    return AutomationError::kTypeMismatch;
  const std::string& service = arguments[0].textValue();
  const std::string& iid = arguments[1].textValue();
  bool browserService = sameInterfaceId(service, iid::kWebBrowserApp) || sameInterfaceId(service, iid::kWebBrowser2);
  bool browserInterface = sameInterfaceId(iid, iid::kWebBrowser2) || sameInterfaceId(iid, iid::kWebBrowserApp) || sameInterfaceId(iid, iid::kDispatch);
  // Service and interface must both be browser ones. IWebBrowserApp as the service with
  // IWebBrowser2 as the interface is answered; IDispatch is accepted as the interface but not as
  // the service.
  if (!browserService || !browserInterface) return AutomationError::kNotSupported;
  Result<std::string> frame = frameIdOfWindow(context_, windowHandle_);
  if (!frame.ok()) return frame.error;
  return Variant(ObjectHolder(std::make_shared<FrameBrowser>(context_->page, frame.value)));
}

// The answer is a new provider over the same context and window, so its address differs from this
// object's.
Result<std::shared_ptr<AutomationObject>> FrameServiceProvider::queryInterface(std::string_view iid) {
  if (sameInterfaceId(iid, iid::kServiceProvider) || sameInterfaceId(iid, iid::kUnknown))
    return std::shared_ptr<AutomationObject>(std::make_shared<FrameServiceProvider>(*this));
  return AutomationError::kNotSupported;
}

FrameBrowser::FrameBrowser(std::weak_ptr<PageTarget> page, std::string frameId)
    : page_(std::move(page)), frameId_(std::move(frameId)) {}

bool FrameBrowser::alive() const {
  auto page = page_.lock();
  return page && page->alive();
}

Result<Variant> FrameBrowser::read(std::string_view name, std::span<const Variant>) {
  // The locked pointer keeps the page in existence for the whole read, even if its control lets go
  // of it meanwhile.
  auto page = page_.lock();
  if (!page || !page->alive()) return AutomationError::kEmptyObject;
  if (equalsName(name, "Document")) return frameDocument(page, frameId_, kFrameContextWaitMs);
  if (equalsName(name, "LocationURL")) {
    Result<Variant> document = frameDocument(page, frameId_, kFrameContextWaitMs);
    if (!document.ok()) return document.error;
    // The address comes from the document object's own URL property, so a frame without a context
    // gives the error of the failed lookup, not an empty address.
    return document.value.objectValue().get()->read("URL", {});
  }
  return AutomationError::kNoSuchMember;
}

AutomationError FrameBrowser::write(std::string_view, const Variant&) { return AutomationError::kNotSupported; }

// Both members are properties, so a call gives the same as a read and its arguments have no
// effect.
Result<Variant> FrameBrowser::call(std::string_view name, std::span<const Variant> arguments) { return read(name, arguments); }

// The accepted interfaces all get a fresh copy with the same page and frame id. This works without
// a live page; the reads on the copy then report its loss.
Result<std::shared_ptr<AutomationObject>> FrameBrowser::queryInterface(std::string_view iid) {
  if (sameInterfaceId(iid, iid::kWebBrowser2) || sameInterfaceId(iid, iid::kWebBrowserApp) || sameInterfaceId(iid, iid::kDispatch) ||
      sameInterfaceId(iid, iid::kUnknown))
    return std::shared_ptr<AutomationObject>(std::make_shared<FrameBrowser>(*this));
  return AutomationError::kNotSupported;
}

}  // namespace host::chromium
