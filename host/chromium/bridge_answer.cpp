/*
 * Translates single values between Variants and the JSON that travels over the bridge. An answer
 * is an array whose first element names its kind; decodeAnswer hands it to decodeAnswerOrThrow,
 * which reads the remaining elements by that kind, and turns the JSON library's exceptions into a
 * type mismatch. Long texts and host requests need further work with the same context, so decoding
 * them goes through readLongText and hostRequest. encodeArgument covers the other direction, and
 * failureCodeOf recognises a failure without decoding the rest.
 */
#include "host/chromium/bridge_answer.h"

#include <limits>

#include "host/chromium/bridge_host_requests.h"
#include "host/chromium/long_text.h"
#include "host/chromium/remote_object.h"
#include "base/codepage.h"

namespace host::chromium {
namespace {

Result<Variant> decodeAnswerOrThrow(const std::shared_ptr<ExecutionContext>& context, const json& answer) {
  if (!answer.is_array() || answer.empty() || !answer[0].is_number_integer()) return AutomationError::kTypeMismatch;
  switch (static_cast<AnswerKind>(answer[0].get<int>())) {
    case AnswerKind::kNothing: return Variant();
    case AnswerKind::kBool: return Variant(answer.at(1).get<bool>());
    case AnswerKind::kNumber: return Variant(answer.at(1).get<double>());
    case AnswerKind::kText: return Variant(base::utf8ToAnsi(answer.at(1).get_ref<const std::string&>()));
    case AnswerKind::kObject: {
      std::string letter = answer.size() > 2 && answer[2].is_string() ? answer[2].get<std::string>() : "";
      // The kind letter is optional: a missing, non-string or empty third element gives kOther, so
      // a letter is taken only from a text that has one.
      ObjectKind kind = letter.empty() ? ObjectKind::kOther : objectKindOf(letter[0]);
      return Variant(ObjectHolder(std::make_shared<RemoteObject>(context, answer.at(1).get<int64_t>(), kind)));
    }
    case AnswerKind::kNonFinite: {
      std::string text = answer.at(1).get<std::string>();
      if (text == "Infinity") return Variant(std::numeric_limits<double>::infinity());
      if (text == "-Infinity") return Variant(-std::numeric_limits<double>::infinity());
      return Variant(std::numeric_limits<double>::quiet_NaN());
    }
    case AnswerKind::kLongText: {
      Result<std::string> text = readLongText(context, answer.at(1).get<int64_t>(), answer.at(2).get<uint64_t>());
      if (!text.ok()) return text.error;
      return Variant(std::move(text.value));
    }
    case AnswerKind::kHostRequest:
      return hostRequest(context, answer.at(1).get<std::string>(), answer.size() > 2 ? answer[2] : json());
    // failureCodeOf returns a value for this kind, so the optional can be dereferenced; a missing
    // code arrives here as kException.
    case AnswerKind::kFailure: return failureKind(*failureCodeOf(answer));
    case AnswerKind::kWindowPath: break;  // only the answer to op p
  }
  return AutomationError::kTypeMismatch;
}

}  // namespace

std::optional<FailureCode> failureCodeOf(const json& answer) {
  if (!answer.is_array() || answer.empty() || answer[0] != static_cast<int>(AnswerKind::kFailure)) return std::nullopt;
  // The length test comes before the character is taken: [-1, "m"] yields 'm', while [-1] and [-1,
  // "mm"] both yield kException.
  if (answer.size() < 2 || !answer[1].is_string() || answer[1].get_ref<const std::string&>().size() != 1)
    return FailureCode::kException;
  return static_cast<FailureCode>(answer[1].get_ref<const std::string&>()[0]);
}

bool encodeArgument(const Variant& value, const ExecutionContext& context, json& out) {
  switch (value.type()) {
    case Variant::Type::kEmpty: out = nullptr; return true;
    case Variant::Type::kBool: out = value.boolValue(); return true;
    case Variant::Type::kInt32: out = value.intValue(); return true;
    case Variant::Type::kDouble: out = value.doubleValue(); return true;
    case Variant::Type::kText: out = base::ansiToUtf8(value.textValue()); return true;
    case Variant::Type::kObject: {
      const ObjectHolder& holder = value.objectValue();
      auto* remote = dynamic_cast<RemoteObject*>(holder.get());
      // A handle only has meaning in its own context's table, so the contexts are compared by
      // address; on false, out is left as it was.
      if (!remote || holder.isEmpty() || remote->context().get() != &context) return false;
      out = json{{"h", remote->handle()}};
      return true;
    }
  }
  return false;
}

Result<Variant> decodeAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer) {
  try {
    return decodeAnswerOrThrow(context, answer);
  } catch (const json::exception&) {
    return AutomationError::kTypeMismatch;  // an answer of the wrong shape
  }
}

}  // namespace host::chromium
