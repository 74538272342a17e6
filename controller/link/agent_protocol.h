// The controller's side of the agent protocol: the texts it sends and the
// heads of the answers it reads. Fields are separated by "$"; texts are
// GB18030 bytes.
#pragma once

#include <string>
#include <string_view>

namespace controller::protocol {

// The registration that opens the agent's first connection: "jr<pid>".
inline constexpr std::string_view kRegistrationHead = "jr";

// Answer heads.
inline constexpr std::string_view kPollHead = "A0000$";
inline constexpr std::string_view kNotLoggedInHead = "A0010$0";
inline constexpr std::string_view kLoggedInHead = "A0010$1$";  // then the nickname and "$"
inline constexpr std::string_view kPageHead = "A0020$1$";      // then L, "$", L bytes of HTML, "$"
inline constexpr std::string_view kLoggedOutHead = "A0020$9$";

// Asks the agent to poll at once; also what keeps a quiet link alive.
inline constexpr std::string_view kKeepAlive = "A0000";

// Asks whether the browser is logged in, after opening `url`.
inline std::string loginStateTask(std::string_view url) {
  return "A0010$" + std::string(url) + "$";
}

// Asks for page `page` of the listing at `url` (1: open the url; later
// pages: click "下一页").
inline std::string pageTask(std::string_view url, int page) {
  return "A0020$" + std::string(url) + "$" + std::to_string(page) + "$";
}

}  // namespace controller::protocol
