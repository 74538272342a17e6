#include "host/chromium/long_text.h"

#include "base/base64.h"
#include "base/codepage.h"
#include "host/chromium/bridge_request.h"

namespace host::chromium {
namespace {

// The value of "key": in the answer outside the data string [dataStart,
// dataEnd), or "".
std::string_view fieldOutside(std::string_view answer, std::string_view key, size_t dataStart, size_t dataEnd) {
  for (std::string_view part : {answer.substr(0, dataStart), answer.substr(dataEnd)}) {
    size_t at = part.find(key);
    if (at == std::string_view::npos) continue;
    size_t start = at + key.size();
    size_t end = part.find_first_of(",}", start);
    return part.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  }
  return {};
}

// The length of the longest start of `bytes` that ends on a whole UTF-8
// character (a character cut at the end of a chunk waits for the next).
size_t wholeCharacters(std::string_view bytes) {
  size_t end = bytes.size();
  // Look back at most 3 bytes for the lead byte of the last character.
  for (size_t back = 1; back <= 3 && back <= end; ++back) {
    auto c = static_cast<unsigned char>(bytes[end - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? end - back : end;
  }
  return end;
}

}  // namespace

bool appendChunk(std::string_view answer, std::string& out, bool& last) {
  constexpr std::string_view kData = "\"data\":\"";
  size_t at = answer.find(kData);
  if (at == std::string_view::npos) return false;
  size_t dataStart = at + kData.size();
  // Base64 holds no quote; a text chunk may hold escaped ones.
  size_t dataEnd = dataStart;
  for (;;) {
    dataEnd = answer.find('"', dataEnd);
    if (dataEnd == std::string_view::npos) return false;
    size_t slashes = 0;
    while (dataEnd - slashes > dataStart && answer[dataEnd - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) break;
    ++dataEnd;
  }
  std::string_view eof = fieldOutside(answer, "\"eof\":", at, dataEnd + 1);
  if (eof != "true" && eof != "false") return false;
  last = eof == "true";
  std::string_view data = answer.substr(dataStart, dataEnd - dataStart);
  if (fieldOutside(answer, "\"base64Encoded\":", at, dataEnd + 1) == "true")
    return base::appendBase64Decoded(data, out);
  // A text chunk: its JSON string as the protocol wrote it.
  json text = json::parse(answer.substr(dataStart - 1, dataEnd - dataStart + 2), nullptr, false);
  if (!text.is_string()) return false;
  out += text.get_ref<const std::string&>();
  return true;
}

Result<std::string> readLongText(const std::shared_ptr<ExecutionContext>& context, int64_t handle, uint64_t bytes) {
  // The Blob's object id, its id in the browser, then the chunks.
  Result<std::string> objectId = bridgeRequestObjectId(context, BridgeOp::kRawObject, handle, json::array());
  context->addRelease(handle);
  if (!objectId.ok()) return objectId.error;
  auto session = context->session.lock();
  if (!session) return AutomationError::kEmptyObject;
  Reply blob = session->call("IO.resolveBlob", {{"objectId", objectId.value}});
  releaseRemoteObjectId(context, objectId.value);
  if (!blob.ok()) return callFailure(*context, blob.error);
  std::string stream = "blob:" + blob.result.value("uuid", "");

  std::string text;
  text.reserve(bytes);
  std::string utf8;  // the chunk's bytes, and a character cut at its end
  AutomationError error = AutomationError::kNone;
  for (bool last = false; !last;) {
    Reply chunk = session->callForRawAnswer("IO.read", {{"handle", stream}, {"size", kLongTextChunk}});
    if (!chunk.ok()) {
      error = callFailure(*context, chunk.error);
      break;
    }
    if (!chunk.result.is_string() || !appendChunk(chunk.result.get_ref<const std::string&>(), utf8, last)) {
      error = AutomationError::kTypeMismatch;
      break;
    }
    chunk.result = json();
    size_t whole = last ? utf8.size() : wholeCharacters(utf8);
    base::appendUtf8AsAnsi(std::string_view(utf8).substr(0, whole), text);
    utf8.erase(0, whole);
  }
  session->post("IO.close", {{"handle", stream}});
  if (error != AutomationError::kNone) return error;
  return text;
}

}  // namespace host::chromium
