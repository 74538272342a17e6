#include "host/chromium/remote_object.h"

#include <map>
#include <optional>

#include "host/chromium/bridge_answer.h"
#include "host/chromium/bridge_compact.h"
#include "host/chromium/bridge_releases.h"
#include "host/chromium/bridge_request.h"
#include "host/chromium/frame_browser.h"
#include "host/platform_names.h"
#include "base/codepage.h"

namespace host::chromium {
namespace {

constexpr std::string_view kDocumentIids[] = {iid::kHtmlDocument, iid::kHtmlDocument2, iid::kHtmlDocument3};

// Stops at the first argument that cannot be encoded; out then holds only the ones before it and
// must not be sent.
bool encodeArguments(std::span<const Variant> arguments, const ExecutionContext& context, json& out) {
  out = json::array();
  for (const Variant& argument : arguments) {
    json encoded;
    if (!encodeArgument(argument, context, encoded)) return false;
    out.push_back(std::move(encoded));
  }
  return true;
}

}  // namespace

// Gives the UTF-8 form of a text the page may compare itself, or nothing when its result could
// differ from a comparison of code page bytes. The bytes 41 and B0 A1 (hex) pass the scan as
// characters of one and two bytes; 81 30 is refused for its digit, and a lone 81 at the end for
// its missing trail byte.
std::optional<std::string> textTestInPage(std::string_view value) {
  if (value.empty()) return std::nullopt;
  // Characters of one or two bytes only: a four-byte character (a lead byte
  // and a digit) would let a match start inside a character of the text.
  for (size_t i = 0; i < value.size();) {
    auto lead = static_cast<unsigned char>(value[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (i + 1 >= value.size()) return std::nullopt;
    auto trail = static_cast<unsigned char>(value[i + 1]);
    if (trail >= 0x30 && trail <= 0x39) return std::nullopt;
    i += 2;
  }
  std::string utf8 = base::ansiToUtf8(value);
  // The round trip must give the same bytes back; a text that changes on the way would be compared
  // as something else in the page.
  if (base::utf8ToAnsi(utf8) != value) return std::nullopt;
  return utf8;
}

RemoteObject::RemoteObject(std::shared_ptr<ExecutionContext> context, int64_t handle, ObjectKind kind)
    : context_(std::move(context)), handle_(handle), kind_(kind) {}

RemoteObject::~RemoteObject() {
  if (handle_ <= kDocumentHandle || !context_->alive) return;  // the fixed handles stay; a dead page took the rest
  // Only queued, so that destroying an object costs no request of its own; a flush is asked for
  // once kReleaseBatch handles are waiting.
  context_->addRelease(handle_);
  if (context_->pendingReleases() >= kReleaseBatch) flushReleasesSoon(context_);
}

// A quick check, not a promise: the page can go right after it, so request() still has to handle
// an answer that says so.
bool RemoteObject::alive() const { return !gone_ && context_->alive.load(std::memory_order_relaxed); }

// An empty-object error alone does not condemn this object. It is marked gone only if the context
// has died too.
Result<Variant> RemoteObject::noteGone(Result<Variant> result) {
  if (result.error == AutomationError::kEmptyObject && !context_->alive) gone_ = true;
  return result;
}

// A dead object and arguments that cannot be encoded fail here with nothing sent. A bridge failure
// passes through noteGone(), while an answer that itself reports the object gone sets gone_
// directly, so the next call fails at once.
Result<Variant> RemoteObject::request(BridgeOp op, std::string_view name, std::span<const Variant> arguments) {
  if (!alive()) return AutomationError::kEmptyObject;
  json args;
  if (!encodeArguments(arguments, *context_, args)) return AutomationError::kTypeMismatch;
  Result<json> answer = bridgeRequest(context_, op, handle_, name, std::move(args));
  if (!answer.ok()) return noteGone(answer.error);
  Result<Variant> value = decodeAnswer(context_, answer.value);
  // The bridge tells "this object's page is gone" with code g.
  if (failureCodeOf(answer.value) == FailureCode::kObjectGone) gone_ = true;
  return value;
}

Result<Variant> RemoteObject::read(std::string_view name, std::span<const Variant> arguments) {
  return request(BridgeOp::kRead, name, arguments);
}

AutomationError RemoteObject::write(std::string_view name, const Variant& value) {
  return request(BridgeOp::kWrite, name, std::span<const Variant>(&value, 1)).error;
}

Result<Variant> RemoteObject::call(std::string_view name, std::span<const Variant> arguments) {
  return request(BridgeOp::kCall, name, arguments);
}

Result<std::string> RemoteObject::defaultText() {
  Result<Variant> value = request(BridgeOp::kDefaultText, "", {});
  if (!value.ok()) return value.error;
  if (value.value.type() != Variant::Type::kText) return AutomationError::kTypeMismatch;
  return value.value.textValue();
}

// The general interfaces fit every kind of object, the others only the matching kind. All of them
// return this same object except the service provider, which is a new object built on the same
// context and handle.
Result<std::shared_ptr<AutomationObject>> RemoteObject::queryInterface(std::string_view iid) {
  if (!alive()) return AutomationError::kEmptyObject;
  if (sameInterfaceId(iid, iid::kUnknown) || sameInterfaceId(iid, iid::kDispatch) || sameInterfaceId(iid, iid::kDispatchEx))
    return std::shared_ptr<AutomationObject>(shared_from_this());
  if (kind_ == ObjectKind::kDocument) {
    for (std::string_view documentIid : kDocumentIids)
      if (sameInterfaceId(iid, documentIid)) return std::shared_ptr<AutomationObject>(shared_from_this());
  }
  if (kind_ == ObjectKind::kElement && sameInterfaceId(iid, iid::kHtmlElement))
    return std::shared_ptr<AutomationObject>(shared_from_this());
  if (kind_ == ObjectKind::kWindow && sameInterfaceId(iid, iid::kHtmlWindow2))
    return std::shared_ptr<AutomationObject>(shared_from_this());
  if ((kind_ == ObjectKind::kWindow || kind_ == ObjectKind::kDocument) && sameInterfaceId(iid, iid::kServiceProvider))
    return std::shared_ptr<AutomationObject>(
        std::make_shared<FrameServiceProvider>(context_, handle_, shared_from_this()));
  return AutomationError::kNotSupported;
}

std::vector<Result<Variant>> RemoteObject::readEach(std::span<const ObjectHolder> objects, std::string_view name) {
  return readEachWith(objects, name, nullptr);
}

// When the text cannot be tested in the page, the values are read without a test, so the caller
// cannot take an answer as proof of a match.
std::vector<Result<Variant>> RemoteObject::readEachTested(std::span<const ObjectHolder> objects, std::string_view name,
                                                          const TextTest& test) {
  std::optional<std::string> value = textTestInPage(test.value);
  if (!value) return readEachWith(objects, name, nullptr);
  return readEachWith(objects, name, json::array({test.containment ? 1 : 0, *value}));
}

std::vector<Result<Variant>> RemoteObject::readEachWith(std::span<const ObjectHolder> objects, std::string_view name,
                                                        const json& test) {
  // results[i] belongs to objects[i], and an empty holder keeps this initial error. With objects
  // from contexts A, B, none, A, the groups are {0, 3} and {1}: one request each if no batch is
  // cut short, and index 2 stays as it is.
  std::vector<Result<Variant>> results(objects.size(), Result<Variant>(AutomationError::kEmptyObject));
  // One request per context: the handles of that context's objects.
  std::map<ExecutionContext*, std::vector<size_t>> groups;
  for (size_t i = 0; i < objects.size(); ++i) {
    const ObjectHolder& holder = objects[i];
    if (holder.isEmpty()) continue;
    auto* remote = dynamic_cast<RemoteObject*>(holder.get());
    if (!remote) {
      // An object of another class has no handle to put in a batch, so it is read on its own.
      results[i] = holder.get()->read(name, {});
      continue;
    }
    groups[remote->context_.get()].push_back(i);
  }
  for (auto& [context, indices] : groups) {
    auto& shared = static_cast<RemoteObject*>(objects[indices.front()].get())->context_;
    // Kept parallel to indices: the answer for handles[k] goes to results[indices[k]]. Of five
    // handles with three answered, done becomes 3 and the next request carries the last two.
    std::vector<int64_t> handles;
    handles.reserve(indices.size());
    for (size_t i : indices) handles.push_back(static_cast<RemoteObject*>(objects[i].get())->handle_);
    // A batch the page stops early goes on from where it stopped.
    size_t done = 0;
    while (done < handles.size()) {
      json args = json::array({handleListText(std::span<const int64_t>(handles).subspan(done)), test});
      Result<json> answer = bridgeRequest(shared, BridgeOp::kReadEach, kWindowHandle, name, std::move(args));
      std::vector<Result<Variant>> values;
      // An empty batch counts as a failure, since done would not move and the loop would not end.
      // Results already stored stay; the error goes only to the rest.
      if (!answer.ok() || !decodeBatchAnswer(shared, answer.value, handles.size() - done, values) || values.empty()) {
        AutomationError error = answer.ok() ? AutomationError::kTypeMismatch : answer.error;
        for (size_t k = done; k < indices.size(); ++k) results[indices[k]] = Result<Variant>(error);
        break;
      }
      for (Result<Variant>& value : values) results[indices[done++]] = std::move(value);
    }
  }
  return results;
}

// Returns exactly count holders, or none for a negative count. A position whose item failed or is
// not an object stays empty, as do the positions after a failed request.
std::vector<ObjectHolder> RemoteObject::items(int count) {
  std::vector<ObjectHolder> result(static_cast<size_t>(std::max(count, 0)));
  if (count <= 0 || !alive()) return result;
  // Items the page stops short of are asked for again from there.
  size_t done = 0;
  while (done < result.size()) {
    Result<json> answer = bridgeRequest(context_, BridgeOp::kItems, handle_, "",
                                        json::array({count, done}));
    std::vector<Result<Variant>> values;
    if (!answer.ok() || !decodeBatchAnswer(context_, answer.value, result.size() - done, values) || values.empty())
      break;
    for (Result<Variant>& value : values) {
      if (value.ok() && value.value.type() == Variant::Type::kObject) result[done] = value.value.objectValue();
      // Moves on for a value that is no object too, so that later items keep their positions.
      ++done;
    }
  }
  return result;
}

std::vector<PlannedAnswer> RemoteObject::readPlan(std::span<const PlannedRead> reads) {
  std::vector<PlannedAnswer> answers(reads.size());
  if (reads.empty() || !alive()) return answers;
  json plan = json::array();
  for (const PlannedRead& planned : reads) {
    json args;
    if (!encodeArguments(planned.arguments, *context_, args)) return answers;
    json read = json::array({planned.from, planned.name, std::move(args), planned.countFrom});
    if (planned.eachOf >= 0) {
      // The text test in the page where it compares as the code page does.
      std::optional<std::string> value = textTestInPage(planned.eachTest.value);
      read.push_back(planned.eachOf);
      read.push_back(planned.eachLimit);
      read.push_back(value ? json::array({planned.eachTest.containment ? 1 : 0, *value}) : json());
      read.push_back(planned.eachStopAfter);
    }
    plan.push_back(std::move(read));
  }
  Result<json> answer = bridgeRequest(context_, BridgeOp::kPlan, handle_, "",
                                      json::array({std::move(plan)}));
  if (answer.ok()) decodePlanAnswer(context_, answer.value, reads, answers);
  else answers.front().value = answer.error;
  return answers;
}

}  // namespace host::chromium
