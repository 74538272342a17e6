// Query strings and percent-encoding for the simulator's pages.
#pragma once

#include <string>
#include <string_view>

namespace marketsim {

// Decodes %XX escapes, and "+" as a space when `plusIsSpace` (query
// values); a malformed escape stays as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace = true);

// Encodes everything but unreserved characters, for a query value.
std::string percentEncode(std::string_view text);

// The decoded value of the first `key` in a query string ("a=1&b=2");
// `found` tells an absent key from an empty value.
std::string queryValue(std::string_view query, std::string_view key, bool* found = nullptr);


}  // namespace marketsim
