// The site's verification page ("prove a person is there"), as the agent's
// answers show it: the site asks for a slider to be dragged before it shows
// the listing again. Texts are GB18030, as the agent sends them.
#pragma once

#include <string_view>

namespace controller {

// True for an answer to a task for page `asked` that is neither that page
// (its pager mark `mark` differs) nor a log-in prompt (it has "退出" and no
// "亲，请登录") and holds no items.
bool isVerificationPage(std::string_view html, std::string_view mark, std::string_view asked, int items);

}  // namespace controller
