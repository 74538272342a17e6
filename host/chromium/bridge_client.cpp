/*
 * Carries requests from the host to the bridge object living in a page's script context and turns
 * its replies into Variants. ensureBridge installs the bridge and stores its object id in the
 * context; bridgeRequest and bridgeRequestObjectId then call run on that object through the
 * context's session. Answers come back either as one JSON array, read by decodeAnswer, or as
 * compact text holding many values, read by CompactReader for decodeBatchAnswer and
 * decodePlanAnswer. Released handles wait in the context and leave with the next bridgeRequest or
 * through flushReleasesSoon.
 */
#include "host/chromium/bridge_client.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/chromium/bridge_script.h"
#include "host/chromium/browser.h"
#include "host/chromium/page_target.h"
#include "host/chromium/remote_object.h"
#include "base/codepage.h"

namespace host::chromium {
namespace {

// Runtime.callFunctionOn binds the object named by objectId as this, so run is called on the
// bridge itself and q is the request array.
constexpr const char* kRunFunction = "function(q){return this.run(q)}";

json contextTarget(const ExecutionContext& context) {
  // The unique id is preferred because a numeric context id can be reused across processes; the
  // protocol takes one or the other, not both.
  if (!context.uniqueId.empty()) return {{"uniqueContextId", context.uniqueId}};
  return {{"contextId", context.id}};
}

// A failure of a call into a context: a context that died meanwhile makes
// it "page gone", whatever the protocol said.
AutomationError failureOf(const ExecutionContext& context, AutomationError error) {
  if (!context.alive) return AutomationError::EmptyObject;
  return error;
}

// Runs code as a global script of the context (execScript): top-level
// declarations become globals, as with a script element.
Result<Variant> evaluateScript(const std::shared_ptr<ExecutionContext>& context, const std::string& code) {
  auto session = context->session.lock();
  if (!session || !context->alive) return AutomationError::EmptyObject;
  json params = contextTarget(*context);
  params["expression"] = code;
  // With returnByValue off, the script's result or exception may stay referenced as a remote
  // object, so everything goes into one named group that can be dropped in one step.
  params["objectGroup"] = "agent-eval";
  params["silent"] = true;
  params["returnByValue"] = false;
  Reply reply = session->call("Runtime.evaluate", params);
  // Posted before the reply is examined, so the group is released on the failure paths too.
  session->post("Runtime.releaseObjectGroup", {{"objectGroup", "agent-eval"}});
  if (!reply.ok()) return failureOf(*context, reply.error);
  if (reply.result.contains("exceptionDetails")) return AutomationError::ScriptException;
  return Variant();
}

// Carries out work that the page asks of the host. The kind evaluate is handled here and does not
// reach the table, so a handler registered under that name would not be called; other kinds are
// looked up in the page's shared state, and an unknown kind or a page already gone gives
// NotSupported.
Result<Variant> hostRequest(const std::shared_ptr<ExecutionContext>& context, const std::string& kind,
                            const json& payload) {
  if (kind == "evaluate") return evaluateScript(context, payload.is_string() ? payload.get<std::string>() : "");
  HostRequestHandler handler;
  if (auto page = context->page.lock()) {
    if (const auto& shared = page->shared()) {
      // The handler is copied under the lock and called after the lock is gone, so it may take the
      // same mutex or run for long without blocking other users of the table.
      std::lock_guard<std::mutex> lock(shared->mutex);
      auto it = shared->hostRequests.find(kind);
      if (it != shared->hostRequests.end()) handler = it->second;
    }
  }
  if (!handler) return AutomationError::NotSupported;
  return handler(context, payload);
}

Result<Variant> decodeAnswerOrThrow(const std::shared_ptr<ExecutionContext>& context, const json& answer);

}  // namespace

// Any text not listed, x and the empty text among them, falls through to ScriptException, so an
// unknown code still counts as a failure.
AutomationError bridgeErrorKind(std::string_view code) {
  if (code == "m") return AutomationError::NoSuchMember;
  if (code == "t") return AutomationError::TypeMismatch;
  if (code == "g" || code == "a") return AutomationError::EmptyObject;
  if (code == "u") return AutomationError::NotSupported;
  return AutomationError::ScriptException;
}

AutomationError ensureBridge(ExecutionContext& context) {
  // A stored id means the bridge is in place. Failures below leave the id empty, so the next
  // request tries the installation again.
  if (!context.bridgeObjectId.empty()) return AutomationError::None;
  auto session = context.session.lock();
  if (!session || !context.alive) return AutomationError::EmptyObject;
  json params = contextTarget(context);
  params["expression"] = std::string(bridgeInstallExpression());
  params["objectGroup"] = "agent-bridge";
  params["silent"] = true;
  // The bridge has to stay in the page as an object: its objectId is what later calls are made on,
  // and a by-value reply would carry none.
  params["returnByValue"] = false;
  Reply reply = session->call("Runtime.evaluate", params);
  if (!reply.ok()) return failureOf(context, reply.error);
  if (reply.result.contains("exceptionDetails")) {
    std::fprintf(stderr, "chromium: the bridge did not install: %s\n",
                 reply.result["exceptionDetails"].dump().substr(0, 400).c_str());
    return AutomationError::ScriptException;
  }
  context.bridgeObjectId = reply.result["result"].value("objectId", "");
  return context.bridgeObjectId.empty() ? AutomationError::ScriptException : AutomationError::None;
}

Result<json> bridgeRequest(const std::shared_ptr<ExecutionContext>& context, char op, int64_t handle,
                           std::string_view name, json args) {
  if (!context || !context->alive) return AutomationError::EmptyObject;
  if (AutomationError error = ensureBridge(*context); error != AutomationError::None) return error;
  auto session = context->session.lock();
  if (!session) return AutomationError::EmptyObject;
  // Taken only once the bridge and the session are there: a return between this line and the call
  // would lose the handles.
  std::vector<int64_t> releases = context->takeReleases();
  // The op becomes a one-letter string because the JSON library would store a bare char as a
  // number. For op r, handle 2, name title and releases 5, 6, 9 the request is ["r", 2, "title",
  // args, "5-6,9"].
  json request = json::array({std::string(1, op), handle, std::string(name), std::move(args), handleListText(releases)});
  json argument = json::object();
  argument["value"] = std::move(request);
  json params = {{"objectId", context->bridgeObjectId},
                 {"functionDeclaration", kRunFunction},
                 {"arguments", json::array({std::move(argument)})},
                 {"returnByValue", true},
                 {"silent", true}};
  Reply reply = session->call("Runtime.callFunctionOn", std::move(params));
  if (!reply.ok()) {
    for (int64_t released : releases) context->addRelease(released);  // try again with the next call
    return failureOf(*context, reply.error);
  }
  if (reply.result.contains("exceptionDetails")) return AutomationError::ScriptException;
  json& result = reply.result["result"];
  auto value = result.find("value");
  // The protocol omits value when the function returns undefined; the caller then gets a JSON
  // null, which decodeAnswer rejects as a type mismatch.
  if (value == result.end()) return json();
  return std::move(*value);
}

// Makes the same call as bridgeRequest, but the reply names an object in the page instead of
// copying it. The release field is an empty array, so handles waiting in the context stay there
// for a later bridgeRequest or flush.
Result<std::string> bridgeRequestObjectId(const std::shared_ptr<ExecutionContext>& context, char op, int64_t handle,
                                          json args) {
  if (!context || !context->alive) return AutomationError::EmptyObject;
  if (AutomationError error = ensureBridge(*context); error != AutomationError::None) return error;
  auto session = context->session.lock();
  if (!session) return AutomationError::EmptyObject;
  json argument = json::object();
  argument["value"] = json::array({std::string(1, op), handle, "", std::move(args), json::array()});
  json params = {{"objectId", context->bridgeObjectId},
                 {"functionDeclaration", kRunFunction},
                 {"arguments", json::array({std::move(argument)})},
                 {"returnByValue", false},
                 {"objectGroup", "agent-scratch"},
                 {"silent", true}};
  Reply reply = session->call("Runtime.callFunctionOn", std::move(params));
  if (!reply.ok()) return failureOf(*context, reply.error);
  if (reply.result.contains("exceptionDetails")) return AutomationError::ScriptException;
  std::string objectId = reply.result["result"].value("objectId", "");
  if (objectId.empty()) return AutomationError::NoSuchMember;  // null: nothing there
  return objectId;
}

void releaseRemoteObjectId(const std::shared_ptr<ExecutionContext>& context, const std::string& objectId) {
  if (auto session = context->session.lock()) session->post("Runtime.releaseObject", {{"objectId", objectId}});
}

bool encodeArgument(const Variant& value, const ExecutionContext& context, json& out) {
  switch (value.type()) {
    case Variant::Type::Empty: out = nullptr; return true;
    case Variant::Type::Bool: out = value.boolValue(); return true;
    case Variant::Type::Int32: out = value.intValue(); return true;
    case Variant::Type::Double: out = value.doubleValue(); return true;
    case Variant::Type::Text: out = base::ansiToUtf8(value.textValue()); return true;
    case Variant::Type::Object: {
      const ObjectHolder& holder = value.objectValue();
      auto* remote = dynamic_cast<RemoteObject*>(holder.get());
      // dynamic_cast gives null for a null pointer and for an object that is not a RemoteObject. A
      // remote object of another context is refused too, since its number could name something
      // else in this context's handle table.
      if (!remote || holder.isEmpty() || remote->context().get() != &context) return false;
      out = json{{"h", remote->handle()}};
      return true;
    }
  }
  return false;
}

Result<Variant> decodeAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer) {
  try {
    // at and get throw when an element is missing or has another type, which lets the decoder read
    // elements without testing each one; a JSON exception escaping from a host request handler
    // ends up here as well.
    return decodeAnswerOrThrow(context, answer);
  } catch (const json::exception&) {
    return AutomationError::TypeMismatch;  // an answer of the wrong shape
  }
}

namespace {
Result<Variant> decodeAnswerOrThrow(const std::shared_ptr<ExecutionContext>& context, const json& answer) {
  if (!answer.is_array() || answer.empty() || !answer[0].is_number_integer()) return AutomationError::TypeMismatch;
  int kind = answer[0].get<int>();
  switch (kind) {
    case 0: return Variant();
    case 1: return Variant(answer.at(1).get<bool>());
    case 2: return Variant(answer.at(1).get<double>());
    case 3: return Variant(base::utf8ToAnsi(answer.at(1).get_ref<const std::string&>()));
    case 4: {
      std::string objectKind = answer.size() > 2 && answer[2].is_string() ? answer[2].get<std::string>() : "o";
      // For example [4, 17, "a"] gives a RemoteObject with handle 17 and kind a; without a usable
      // third element the kind is o.
      auto object = std::make_shared<RemoteObject>(context, answer.at(1).get<int64_t>(), objectKind.empty() ? 'o' : objectKind[0]);
      return Variant(ObjectHolder(std::move(object)));
    }
    case 5: {
      std::string text = answer.at(1).get<std::string>();
      if (text == "Infinity") return Variant(std::numeric_limits<double>::infinity());
      if (text == "-Infinity") return Variant(-std::numeric_limits<double>::infinity());
      return Variant(std::numeric_limits<double>::quiet_NaN());
    }
    case 8: return hostRequest(context, answer.at(1).get<std::string>(), answer.size() > 2 ? answer[2] : json());
    case -1: return bridgeErrorKind(answer.size() > 1 && answer[1].is_string() ? answer[1].get<std::string>() : "x");
  }
  return AutomationError::TypeMismatch;
}
}  // namespace

// Each pass of the outer loop takes the longest run that starts at i and then jumps behind it. For
// 3, 4, 5, 9 the first pass stops at end 3 and writes 3-5, the second adds ,9. The given order is
// kept, so unsorted handles just form shorter runs, and no handles give an empty text.
std::string handleListText(std::span<const int64_t> handles) {
  std::string text;
  size_t i = 0;
  while (i < handles.size()) {
    size_t end = i + 1;
    while (end < handles.size() && handles[end] == handles[end - 1] + 1) ++end;
    if (!text.empty()) text.push_back(',');
    text += std::to_string(handles[i]);
    if (end - i > 1) {
      text.push_back('-');
      text += std::to_string(handles[end - 1]);
    }
    i = end;
  }
  return text;
}

namespace {

// Reads the compact batch text of bridge.js, one entry at a time.
class CompactReader {
 public:
  CompactReader(const std::shared_ptr<ExecutionContext>& context, std::string_view text)
      : context_(context), text_(text) {}

  bool atEnd() const { return at_ >= text_.size(); }

  // Consumes a "-" (a planned read that was not made) when one comes next.
  bool takeNotMade() {
    // A minus sign at an entry's start can't belong to a number, because numbers begin with n:
    // minus three is written n-3;.
    if (atEnd() || text_[at_] != '-') return false;
    ++at_;
    return true;
  }

  // Reads one entry, appending its values (a run gives several) to `out`;
  // false for a malformed entry or one that would pass `limit` values.
  bool readEntry(std::vector<Result<Variant>>& out, size_t limit) {
    if (atEnd() || out.size() >= limit) return false;
    char type = text_[at_++];
    switch (type) {
      case '0': out.emplace_back(Variant()); return true;
      case 'T': out.emplace_back(Variant(true)); return true;
      case 'F': out.emplace_back(Variant(false)); return true;
      case 'N': out.emplace_back(Variant(std::numeric_limits<double>::quiet_NaN())); return true;
      case 'I': out.emplace_back(Variant(std::numeric_limits<double>::infinity())); return true;
      case 'J': out.emplace_back(Variant(-std::numeric_limits<double>::infinity())); return true;
      case 'n': {
        size_t end = text_.find(';', at_);
        if (end == std::string_view::npos) return false;
        double value = 0;
        auto [rest, error] = std::from_chars(text_.data() + at_, text_.data() + end, value);
        if (error != std::errc() || rest != text_.data() + end) return false;
        at_ = end + 1;
        out.emplace_back(Variant(value));
        return true;
      }
      // The length in front, counted in UTF-16 units as script strings are, lets the content hold
      // any character without escaping: s3:a;b is the text a;b. Entry q has the same form, but its
      // content is a JSON array of request kind and payload.
      case 's': case 'q': {
        uint64_t units = 0;
        if (!readNumber(units, ':')) return false;
        size_t start = at_;
        if (!skipUtf16Units(units)) return false;
        std::string_view text = text_.substr(start, at_ - start);
        if (type == 's') {
          out.emplace_back(Variant(base::utf8ToAnsi(text)));
          return true;
        }
        json request = json::parse(text, nullptr, false);
        if (!request.is_array() || request.size() != 2 || !request[0].is_string()) return false;
        out.push_back(hostRequest(context_, request[0].get<std::string>(), request[1]));
        return true;
      }
      case 'o': case 'r': {
        if (atEnd()) return false;
        char kind = text_[at_++];
        uint64_t first = 0, count = 1;
        if (type == 'o' && !readNumber(first, ';')) return false;
        if (type == 'r' && (!readNumber(first, ',') || !readNumber(count, ';'))) return false;
        // A run is a kind letter, a first handle and a count, so 10,3; after the letter gives
        // handles 10, 11 and 12. The count is tested before the loop, so a huge one is refused
        // before any object is made.
        if (count > limit - out.size()) return false;
        for (uint64_t k = 0; k < count; ++k)
          out.emplace_back(Variant(ObjectHolder(
              std::make_shared<RemoteObject>(context_, static_cast<int64_t>(first + k), kind))));
        return true;
      }
      case 'x': {
        if (atEnd()) return false;
        out.emplace_back(bridgeErrorKind(text_.substr(at_++, 1)));
        return true;
      }
    }
    return false;
  }

 private:
  // Decimal digits up to `end`, which is consumed.
  bool readNumber(uint64_t& value, char end) {
    size_t stop = text_.find(end, at_);
    if (stop == std::string_view::npos) return false;
    auto [rest, error] = std::from_chars(text_.data() + at_, text_.data() + stop, value);
    if (error != std::errc() || rest != text_.data() + stop) return false;
    at_ = stop + 1;
    return true;
  }

  // Moves past `units` UTF-16 code units of UTF-8 text (a four-byte sequence
  // is two units).
  bool skipUtf16Units(uint64_t units) {
    while (units > 0) {
      if (atEnd()) return false;
      unsigned char lead = static_cast<unsigned char>(text_[at_]);
      size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      uint64_t taken = length == 4 ? 2 : 1;
      if (taken > units || at_ + length > text_.size()) return false;
      at_ += length;
      units -= taken;
    }
    return true;
  }

  const std::shared_ptr<ExecutionContext>& context_;
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

bool decodeBatchAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer, size_t expected,
                       std::vector<Result<Variant>>& out) {
  if (!answer.is_string()) return false;
  CompactReader reader(context, answer.get_ref<const std::string&>());
  // Values gather here first, so that a malformed answer leaves out untouched. Host requests run
  // as their entries are read, in the order of the text.
  std::vector<Result<Variant>> decoded;
  decoded.reserve(expected);
  while (decoded.size() < expected) {
    if (!reader.readEntry(decoded, expected)) return false;
  }
  if (!reader.atEnd()) return false;
  out.insert(out.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
  return true;
}

bool decodePlanAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer,
                      std::span<const PlannedRead> reads, std::vector<PlannedAnswer>& out) {
  if (!answer.is_string()) return false;
  CompactReader reader(context, answer.get_ref<const std::string&>());
  std::vector<PlannedAnswer> decoded(reads.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    if (reader.takeNotMade()) continue;
    std::vector<Result<Variant>> values;
    if (!reader.readEntry(values, 1)) return false;
    if (reads[k].countFrom < 0) {
      decoded[k].value = std::move(values.front());
      decoded[k].made = true;
      continue;
    }
    // Items: their number, then as many values.
    const Variant& count = values.front().value;
    if (!values.front().ok() || count.type() != Variant::Type::Double || count.doubleValue() < 0 ||
        count.doubleValue() > 2147483647.0 || count.doubleValue() != std::trunc(count.doubleValue()))
      return false;
    size_t n = static_cast<size_t>(count.doubleValue());
    std::vector<Result<Variant>> items;
    while (items.size() < n) {
      if (!reader.readEntry(items, n)) return false;
    }
    decoded[k].items.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // A failed or non-object item leaves a default holder in place, so item i still matches
      // position i.
      if (items[i].ok() && items[i].value.type() == Variant::Type::Object)
        decoded[k].items[i] = items[i].value.objectValue();
    }
    decoded[k].made = true;
  }
  if (!reader.atEnd()) return false;
  out = std::move(decoded);
  return true;
}

// bridgeRequest sends the waiting releases along, so they are part of the same request as the
// count. A failure answer has a text as its second element and so ends as a type mismatch.
Result<int> liveHandleCount(const std::shared_ptr<ExecutionContext>& context) {
  Result<json> answer = bridgeRequest(context, bridge_op::kCount, kWindowHandle, "", json::array());
  if (!answer.ok()) return answer.error;
  if (!answer.value.is_array() || answer.value.size() < 2 || !answer.value[1].is_number()) return AutomationError::TypeMismatch;
  return answer.value[1].get<int>();
}

void flushReleasesSoon(const std::shared_ptr<ExecutionContext>& context) {
  // Without a bridge there is no object to call, and none is installed just to release handles.
  if (!context->alive || context->bridgeObjectId.empty()) return;
  auto session = context->session.lock();
  if (!session) return;
  // The session is tested before the handles are taken, so without one they keep waiting in the
  // context.
  std::vector<int64_t> releases = context->takeReleases();
  if (releases.empty()) return;
  json argument = json::object();
  argument["value"] = json::array({"x", kWindowHandle, "", json::array(), handleListText(releases)});
  session->post("Runtime.callFunctionOn", {{"objectId", context->bridgeObjectId},
                                           {"functionDeclaration", kRunFunction},
                                           {"arguments", json::array({std::move(argument)})},
                                           {"returnByValue", true},
                                           {"silent", true}});
}

}  // namespace host::chromium
