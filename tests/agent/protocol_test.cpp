#include "agent/protocol.h"

#include <gtest/gtest.h>

#include "base/codepage.h"

namespace agent {
namespace {

TEST(Protocol, MessagesFromTheAgent) {
  EXPECT_EQ(registrationMessage(4321), "jr4321");
  EXPECT_EQ(pollMessage(), "A0000$");
  EXPECT_EQ(notLoggedInMessage(), "A0010$0");
  EXPECT_EQ(loggedInMessage(""), "A0010$1$$");
  const std::string nick = base::ansi("小明");
  EXPECT_EQ(loggedInMessage(nick), "A0010$1$" + nick + "$");
  EXPECT_EQ(pageMessage("ab$c"), "A0020$1$4$ab$c$");
  EXPECT_EQ(pageMessage(base::ansi("页")), "A0020$1$2$" + base::ansi("页") + "$");  // bytes, not characters
  EXPECT_EQ(pageMessage(""), "A0020$1$0$$");
  EXPECT_EQ(loggedOutMessage(), "A0020$9$");
}

TEST(Protocol, ReceivedTextStopsAtTheFirstZeroByte) {
  EXPECT_EQ(receivedText(std::string("A0000$\0junk", 11)), "A0000$");
  EXPECT_EQ(receivedText(std::string("\0A0000$", 7)), "");
  EXPECT_EQ(receivedText("A0010$u$"), "A0010$u$");
}

TEST(Protocol, MessageKinds) {
  struct Case {
    std::string text;
    MessageKind kind;
  } cases[] = {
      {"A0000", MessageKind::kPoll},
      {"A0000$", MessageKind::kPoll},
      {"A0000$x", MessageKind::kPoll},
      {"A0000$A0000$", MessageKind::kPoll},  // one batch is one message
      {"A0000A0000", MessageKind::kUnknown},
      {"a0010$u$", MessageKind::kUnknown},  // case counts
      {" A0000$", MessageKind::kUnknown},   // no trimming
      {"A0000\r\n", MessageKind::kUnknown},
      {"A0010$u$", MessageKind::kLoginState},
      {"A0000|A0010$u$", MessageKind::kLoginState},
      {"A0020$u$2$", MessageKind::kSearchPage},
      {"A0000|A0020$u$2$", MessageKind::kSearchPage},
      {"", MessageKind::kNone},
      {"$", MessageKind::kUnknown},  // field 0 is ""
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(messageKind(messageFields(c.text)), c.kind);
  }
}

TEST(Protocol, TaskRequestsReadOnlyFieldsThatExist) {
  EXPECT_EQ(messageFields("A0020$u$2$"), (std::vector<std::string>{"A0020", "u", "2"}));
  EXPECT_EQ(messageFields("A0020$$2$"), (std::vector<std::string>{"A0020", "", "2"}));

  EXPECT_FALSE(loginStateRequest(messageFields("A0010")));
  EXPECT_EQ(loginStateRequest(messageFields("A0010$http://x/$more"))->url, "http://x/");
  EXPECT_FALSE(loginStateRequest(messageFields("A0020$u$1$")));

  EXPECT_FALSE(searchPageRequest(messageFields("A0020$u$")));
  const auto request = searchPageRequest(messageFields("A0000|A0020$u$$"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, "u");
  EXPECT_EQ(request->page, "");
  EXPECT_EQ(searchPageRequest(messageFields("A0020$u$3$"))->page, "3");
}

}  // namespace
}  // namespace agent
