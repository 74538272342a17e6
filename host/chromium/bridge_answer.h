// The bridge's by-value codec: arguments as the bridge reads them, and its
// answers ([kind, ...] arrays) as Variants.
#pragma once

#include <memory>
#include <optional>

#include "host/automation.h"
#include "host/chromium/bridge_wire.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// A Variant as a bridge argument: texts converted to UTF-8, objects of the
// same context by handle. False (TypeMismatch) for an object of another
// context or an empty holder.
bool encodeArgument(const Variant& value, const ExecutionContext& context, json& out);

// An encoded answer as a Variant, texts converted to the code page, objects
// as new remote objects of the context; host requests carried out.
Result<Variant> decodeAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer);

// The failure code of a failure answer ([-1, code, message]); nullopt for
// any other answer. A failure without a readable code is an exception.
std::optional<FailureCode> failureCodeOf(const json& answer);

}  // namespace host::chromium
