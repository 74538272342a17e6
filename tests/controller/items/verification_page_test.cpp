#include "controller/items/verification_page.h"

#include <gtest/gtest.h>

#include "base/codepage.h"

namespace controller {
namespace {

// What tells the verification page from the other answers that are not the
// page asked for.
TEST(VerificationPage, IsLoggedInWithoutThePageAskedForAndWithoutItems) {
  const std::string loggedIn = base::ansi("<a href=\"/logout\">退出</a><div id=\"J_Verify\">请按住滑块</div>");
  struct Case {
    const char* name;
    std::string html, mark;
    int items;
    bool verification;
  };
  const Case cases[] = {
      {"the slider page", loggedIn, "", 0, true},
      {"another listing page", loggedIn, "2", 0, true},
      {"a page with items", loggedIn, "", 3, false},
      {"the page asked for", loggedIn, "3", 0, false},
      {"a log-in prompt", base::ansi("<a>亲，请登录</a>"), "", 0, false},
      {"a log-in prompt beside a log-out link", loggedIn + base::ansi("<a>亲，请登录</a>"), "", 0, false},
      {"an empty answer", "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isVerificationPage(c.html, c.mark, "3", c.items), c.verification);
  }
}

}  // namespace
}  // namespace controller
