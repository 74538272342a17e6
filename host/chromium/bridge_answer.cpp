#include "host/chromium/bridge_answer.h"

#include <limits>

#include "host/chromium/bridge_host_requests.h"
#include "host/chromium/remote_object.h"
#include "base/codepage.h"

namespace host::chromium {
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

AutomationError bridgeErrorKind(std::string_view code) {
  if (code == "m") return AutomationError::NoSuchMember;
  if (code == "t") return AutomationError::TypeMismatch;
  if (code == "g" || code == "a") return AutomationError::EmptyObject;
  if (code == "u") return AutomationError::NotSupported;
  return AutomationError::ScriptException;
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
    return AutomationError::TypeMismatch;  // an answer of the wrong shape
  }
}

}  // namespace host::chromium
