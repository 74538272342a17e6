#include "host/chromium/image_copy.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/chromium/bridge_request.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {
namespace {

constexpr std::string_view kDecodeMember = "agentImageBitmapFile";

// Standard base64 without line breaks; other characters are skipped.
std::vector<uint8_t> decodeBase64(std::string_view text) {
  static const std::array<int8_t, 256> digits = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
  }();
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int digit = digits[static_cast<unsigned char>(c)];
    if (digit < 0) continue;
    buffer = (buffer << 6) | static_cast<uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(buffer >> bits));
    }
  }
  return bytes;
}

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
  Result<json> answer = bridgeRequest(context, BridgeOp::Call, kWindowHandle, kDecodeMember,
                                      json::array({imageBase64}));
  // [4, handle, kind]: the promise, held in the bridge's handle table.
  if (!answer.ok() || !answer.value.is_array() || answer.value.size() < 2 || answer.value[0] != 4 ||
      !answer.value[1].is_number_integer())
    return std::string();
  int64_t handle = answer.value[1].get<int64_t>();
  std::string result;
  Result<std::string> promise = bridgeRequestObjectId(context, BridgeOp::RawObject, handle, json::array());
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
  if (bmpBase64.empty()) return Variant(false);
  std::vector<uint8_t> bmpFile = decodeBase64(bmpBase64);
  clipboard.setBitmap(bmpFile);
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
