// Escaping text for HTML (and XML) content and attribute values.
#pragma once

#include <string>
#include <string_view>

namespace base {

// "&", "<", ">", '"' and "'" as character references; every other byte as
// it is, so UTF-8 and GB18030 texts pass through whole.
std::string htmlEscape(std::string_view text);

}  // namespace base
