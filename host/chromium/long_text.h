// Long texts of the bridge: a text too long for one answer stays in the page
// as a Blob of its UTF-8 bytes (answer kind 6, compact entry "b"), and the
// host reads it in chunks through the browser's IO domain, each chunk a call
// well inside the deadline and none of them waiting for the page's main
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/automation.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// Bytes read per chunk.
constexpr int kLongTextChunk = 4 * 1024 * 1024;

// The text held under `handle` (a Blob of `bytes` UTF-8 bytes), converted to
// the code page; the handle is released. Errors: those of the calls
// (Timeout, EmptyObject when the page went away, ...), TypeMismatch for a
// chunk that does not read.
Result<std::string> readLongText(const std::shared_ptr<ExecutionContext>& context, int64_t handle, uint64_t bytes);

// One IO.read answer, as the message came: appends its bytes (base64 or
// UTF-8 text) to `out` and tells whether it was the last chunk. False for
// an answer that does not read.
bool appendChunk(std::string_view answer, std::string& out, bool& last);

}  // namespace host::chromium
