// Release batching: handles released by their holders travel with the next
// request into their context, or on their own once many are waiting.
#pragma once

#include <cstddef>
#include <memory>

#include "host/chromium/execution_context.h"

namespace host::chromium {

// Releases are flushed on their own once this many are waiting. They travel
// as ranges, so a large batch stays a short text; a flush of its own costs
// the page a call, so few are better.
constexpr size_t kReleaseBatch = 4096;

// Sends the context's waiting releases without waiting for an answer.
void flushReleasesSoon(const std::shared_ptr<ExecutionContext>& context);

}  // namespace host::chromium
