// Addresses in the one form a browser sends them, so that files name a page
// the same way whichever way its address was typed or linked.
#pragma once

#include <string>
#include <string_view>

namespace base {

// A UTF-8 address as a browser sends it: after the host, bytes outside
// ASCII, spaces, control bytes, '"', '<' and '>' are percent-encoded, and
// the escapes already there stay as written; so "?q=连衣裙" comes out as
// "?q=%E8%BF%9E%E8%A1%A3%E8%A3%99". The host is left alone (a browser writes
// a name outside ASCII in punycode, never with escapes).
std::string browserFormUrl(std::string_view url);

// True when two addresses, in either form, name the same page: their browser
// forms agree, the hex digits of escapes compared without regard to case.
bool sameUrl(std::string_view a, std::string_view b);

}  // namespace base
