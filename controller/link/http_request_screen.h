// Tells an HTTP client from the agent by the first bytes of a connection. A
// web page (in the agent's own browser or any other) can reach the
// controller's port with fetch() or a form, and its request body could carry
// a forged answer; the agent itself always starts with "jr" or "A0000$".
#pragma once

#include <string_view>

namespace controller {

enum class FirstBytes {
  kUndecided,  // too few bytes to tell yet
  kAgentLike,  // not HTTP
  kHttp,       // an HTTP request line or HTTP headers
};

// Looks at the bytes a connection sent first (all of them so far). With
// `complete` (the peer went quiet or closed) a verdict is always given.
FirstBytes screenFirstBytes(std::string_view bytes, bool complete);

}  // namespace controller
