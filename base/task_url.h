// Which task addresses the agent opens, and what is wrong with the others.
// The agent refuses a task whose address has a fault; the controller refuses
// such an address on its command line with the same check, before anything
// starts.
#pragma once

#include <string_view>

namespace base {

enum class TaskUrlFault {
  kNone,
  // Not http or https (any letter case) followed by "://": a task must not
  // make the agent read local files or run script addresses.
  kNotWebAddress,
  kNoHost,  // "http://", "http:///path", "http://user@/"
  // A bracketed host that is not an IPv6 address ("http://[x]/"), a percent
  // sign that does not start an escape ("http://%zz/"), or a control
  // character or one of "[]<>^|" in a host name.
  kBadHost,
  kBadPort,  // not a number from 0 to 65535 ("http://a:99999/")
};

// The fault of a task address, kNone for one the browser can start to
// navigate to. Everything not listed above, spaces in a host name among it,
// is left to the browser, which escapes them and whose request fails.
TaskUrlFault taskUrlFault(std::string_view url);

// What is wrong, in a few English words ("has no host"); "" for kNone.
const char* taskUrlFaultText(TaskUrlFault fault);

}  // namespace base
