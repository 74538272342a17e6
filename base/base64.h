// Standard base64 (RFC 4648 alphabet, "=" padding), as the DevTools protocol
// sends binary data.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Appends the bytes `text` encodes to `out`. False, with `out` as it was, for
// a text that is no base64: a character outside the alphabet, a length that
// is not a multiple of 4, or padding anywhere but at the end.
bool appendBase64Decoded(std::string_view text, std::string& out);

}  // namespace base
