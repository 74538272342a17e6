#include "host/chromium/image_copy.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.h"
#include "host/chromium/bridge_request.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {
namespace {

constexpr std::string_view kDecodeMember = "agentImageBitmapFile";

// The image's bytes from the frame's resource cache, as base64; "" when the
// browser has none for the address.
std::string cachedResource(const std::shared_ptr<ExecutionContext>& context, const std::string& url) {
  auto session = context->session.lock();
  if (!session) return std::string();
  Reply reply = session->call("Page.getResourceContent", {{"frameId", context->frameId}, {"url", url}});
  if (!reply.ok()) return std::string();
  std::string content = reply.result.value("content", "");
  // A text resource (an SVG image) has no bitmap to decode here.
  return reply.result.value("base64Encoded", false) ? content : std::string();
}

// Image file bytes (base64) decoded by the page into a BMP file (base64);
// "" when they are no image or the page is gone.
std::string decodedInPage(const std::shared_ptr<ExecutionContext>& context, const std::string& imageBase64) {
  Result<json> answer = bridgeRequest(context, BridgeOp::kCall, kWindowHandle, kDecodeMember,
                                      json::array({imageBase64}));
  // [4, handle, kind]: the promise, held in the bridge's handle table.
  if (!answer.ok() || !answer.value.is_array() || answer.value.size() < 2 ||
      answer.value[0] != static_cast<int>(AnswerKind::kObject) ||
      !answer.value[1].is_number_integer())
    return std::string();
  int64_t handle = answer.value[1].get<int64_t>();
  std::string result;
  Result<std::string> promise = bridgeRequestObjectId(context, BridgeOp::kRawObject, handle, json::array());
  auto session = context->session.lock();
  if (promise.ok() && session) {
    Reply reply = session->call("Runtime.awaitPromise", {{"promiseObjectId", promise.value}, {"returnByValue", true}});
    if (reply.ok() && !reply.result.contains("exceptionDetails")) {
      const json& value = reply.result["result"]["value"];
      if (value.is_string()) result = value.get<std::string>();
    }
    releaseRemoteObjectId(context, promise.value);
  }
  context->addRelease(handle);
  return result;
}

Result<Variant> copyImage(Clipboard& clipboard, const std::shared_ptr<ExecutionContext>& context,
                          const json& payload) {
  clipboard.clear();
  std::string bmpBase64;
  if (payload.is_object()) {
    if (payload.contains("bmp") && payload["bmp"].is_string()) {
      bmpBase64 = payload["bmp"].get<std::string>();
    } else if (payload.contains("url") && payload["url"].is_string() && context) {
      std::string image = cachedResource(context, payload["url"].get<std::string>());
      if (!image.empty()) bmpBase64 = decodedInPage(context, image);
    }
  }
  std::string bmpFile;
  if (bmpBase64.empty() || !base::appendBase64Decoded(bmpBase64, bmpFile)) return Variant(false);
  clipboard.setBitmap(std::vector<uint8_t>(bmpFile.begin(), bmpFile.end()));
  return Variant(!clipboard.deviceIndependentBitmap().empty());
}

}  // namespace

void installImageCopy(Browser& browser, Clipboard& clipboard) {
  browser.setHostRequestHandler("copyImage",
                                [&clipboard](const std::shared_ptr<ExecutionContext>& context, const json& payload) {
                                  return copyImage(clipboard, context, payload);
                                });
}

}  // namespace host::chromium
