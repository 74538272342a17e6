#include "host/chromium/view_channel.h"

namespace host::chromium {
namespace {

constexpr int kFrameQuality = 85;
constexpr int kSizingTimeoutMs = 3000;

}  // namespace

ViewChannel::ViewChannel(ChromiumBrowserControl& control, Handlers handlers)
    : control_(control), handlers_(std::move(handlers)) {
  // The browser holds back further frames until earlier ones are acknowledged. The subscription
  // below sends no acknowledgement, so without this the cast would stall.
  control_.setScreencastAutoAcknowledge(true);
  subscription_ = control_.subscribe([this](const std::string& method, const json& params) {
    if (method == "Page.screencastFrame") {
      auto data = params.find("data");
      if (data != params.end() && data->is_string() && handlers_.frame) handlers_.frame(data->get<std::string>());
    } else if (method == "Host.pageRecreated") {
      if (handlers_.pageRecreated) handlers_.pageRecreated();
    }
  });
}

ViewChannel::~ViewChannel() {
  // The subscribed lambda captures this, so it has to go before the members it uses do.
  control_.unsubscribe(subscription_);
  stopScreencast();
}

bool ViewChannel::showAt(int width, int height, bool cast) {
  std::shared_ptr<PageTarget> page = control_.page();
  if (!page || width <= 0 || height <= 0) return false;
  // The window is the page area with a desktop browser's bars over it, as
  // outerWidth/outerHeight tell; the cast captures its page area. Nothing is
  // emulated on top: an override of the viewport or the screen reaches the
  // main frame only, and frames of other sites would see otherwise.
  if (std::shared_ptr<Connection> connection = control_.browser().connection()) {
    std::shared_ptr<Session> browserSession = connection->browserSession();
    Reply window = browserSession->call("Browser.getWindowForTarget", {{"targetId", page->targetId()}}, kSizingTimeoutMs);
    if (window.ok() && window.result.contains("windowId")) {
      browserSession->call("Browser.setWindowBounds",
                           {{"windowId", window.result["windowId"]},
                            {"bounds",
                             {{"width", width + kWindowFrameWidth},
                              {"height", height + kWindowFrameHeight},
                              {"windowState", "normal"}}}},
                           kSizingTimeoutMs);
    }
  }
  // Answered before the cast starts: a screenshot asked for while the
  // window's resize is under way finds no active page.
  control_.call("Emulation.setFocusEmulationEnabled", {{"enabled", true}}, kSizingTimeoutMs);
  control_.post("Page.stopScreencast");
  if (!cast) return true;
  control_.post("Page.startScreencast", {{"format", "jpeg"},
                                         {"quality", kFrameQuality},
                                         {"maxWidth", width},
                                         {"maxHeight", height},
                                         {"everyNthFrame", 1}});
  // A static page sends no frame of its own: start from a screenshot.
  Reply shot = control_.call("Page.captureScreenshot", {{"format", "jpeg"}, {"quality", kFrameQuality}}, kSizingTimeoutMs);
  if (shot.ok() && shot.result.contains("data") && shot.result["data"].is_string() && handlers_.frame)
    handlers_.frame(shot.result["data"].get<std::string>());
  return true;
}

void ViewChannel::stopScreencast() {
  // Only a live page: stopping must not start a browser that died.
  std::shared_ptr<PageTarget> page = control_.currentPage();
  if (page && page->alive()) page->pageSession()->post("Page.stopScreencast");
}

void ViewChannel::sendMouse(const MouseInput& input) { control_.post("Input.dispatchMouseEvent", mouseEventParams(input)); }

void ViewChannel::sendKey(const KeyInput& input) { control_.post("Input.dispatchKeyEvent", keyEventParams(input)); }

void ViewChannel::insertText(const std::string& utf8) { control_.post("Input.insertText", {{"text", utf8}}); }

void ViewChannel::setComposition(const std::string& utf8, int caret) {
  // Equal start and end make an empty selection, which is a caret: caret 2 gives the range 2 to 2.
  control_.post("Input.imeSetComposition", {{"text", utf8}, {"selectionStart", caret}, {"selectionEnd", caret}});
}

}  // namespace host::chromium
