// The dashboard's page, script and style. The page is a frame that holds no
// data: the script fills it from /api/ with text nodes only.
#pragma once

#include <string>
#include <string_view>

namespace controller::farm {

// The overview page, with the session's CSRF token in a meta element.
std::string indexPage(const std::string& csrfToken);
// The login form of a dashboard with a token; `failed` after a wrong token.
std::string loginPage(bool failed);
std::string_view appScript();
std::string_view appStyle();

}  // namespace controller::farm
