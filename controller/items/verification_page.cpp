#include "controller/items/verification_page.h"

#include "base/codepage.h"

namespace controller {

bool isVerificationPage(std::string_view html, std::string_view mark, std::string_view asked, int items) {
  static const std::string kLogOut = base::ansi("退出");
  static const std::string kLogInPrompt = base::ansi("亲，请登录");
  const bool loginPrompt = base::findByCharacters(html, kLogOut) == std::string_view::npos ||
                           base::findByCharacters(html, kLogInPrompt) != std::string_view::npos;
  return mark != asked && !loginPrompt && items == 0;
}

}  // namespace controller
