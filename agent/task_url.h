// Which task addresses the agent opens.
#pragma once

#include <string_view>

namespace agent {

// True for an address with the scheme http or https (any letter case),
// followed by "://". A task must not make the agent read local files or run
// script addresses, so every other address is refused.
bool isWebAddress(std::string_view url);

// For a web address: true when its host and port parse, so that the browser
// can start the navigation. False for an empty host ("http://"), a bracketed
// host that is not an IPv6 address ("http://[", "http://[x]/"), a port that
// is not a number from 0 to 65535 ("http://a:99999/"), a percent sign that
// does not start an escape ("http://%zz/"), or a control character or one
// of "[]<>^|" in a host name. Everything else, spaces in a host name among
// it, is left to the browser, which escapes them and whose request fails.
bool hasValidHostAndPort(std::string_view url);

}  // namespace agent
