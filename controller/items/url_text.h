// Address helpers for the tasks the controller sends.
#pragma once

#include <string>
#include <string_view>

#include "controller/status/status.h"

namespace controller {

// Ok for an address the agent opens (base::taskUrlFault finds no fault in
// it) that can travel inside a task: no "$" (the agent's field separator),
// no control bytes, no spaces. Otherwise fails (kUsage) saying what is wrong.
Status checkTaskUrl(std::string_view url);

// Resolves a link's href against the address of the page that holds it.
// Returns "" for an href that leads to no other page (empty, "#...",
// "javascript:" and other schemes than http and https).
std::string resolveHref(std::string_view base, std::string_view href);

// The address `href` leads to from the page at `base`, as a browser
// resolves it ("//host/p", "/p", "?q", "#f", "../p"); an href with a scheme
// of its own stays as it is, and so does every href when `base` is not an
// absolute address. Surrounding white space is trimmed.
std::string absoluteUrl(std::string_view base, std::string_view href);

// Makes a resolved address safe to send: "$", spaces and control bytes are
// percent-encoded.
std::string taskSafeUrl(std::string_view url);

}  // namespace controller
