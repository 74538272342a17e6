#include "controller/link/agent_stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/codepage.h"

namespace controller {
namespace {

using Kind = AgentMessageKind;

struct Expected {
  Kind kind;
  std::string text;
  uint64_t length = 0;
};

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  bool finish;  // the stream ends after the chunks
  std::vector<Expected> expected;
  uint64_t maxPage = AgentStreamReader::kDefaultMaxPageBytes;
};

std::vector<AgentMessage> readAll(const std::vector<std::string>& chunks, bool finish, uint64_t maxPage) {
  AgentStreamReader reader(maxPage);
  std::vector<AgentMessage> out;
  for (const std::string& chunk : chunks) reader.feed(chunk, out);
  if (finish) reader.finish(out);
  return out;
}

// Unrecognised bytes are reported per feed, so a split can cut one text in
// two; join neighbours before comparing.
std::vector<AgentMessage> joinTexts(std::vector<AgentMessage> messages) {
  std::vector<AgentMessage> joined;
  for (auto& m : messages) {
    if (m.kind == Kind::kText && !joined.empty() && joined.back().kind == Kind::kText) joined.back().text += m.text;
    else joined.push_back(std::move(m));
  }
  return joined;
}

std::string describe(const std::vector<AgentMessage>& messages) {
  std::string text;
  for (const auto& m : messages) {
    text += std::string(kindName(m.kind)) + "[" + m.text.substr(0, 40) + "|" + std::to_string(m.declaredLength) + "] ";
  }
  return text;
}

void expectMessages(const std::vector<AgentMessage>& actual, const std::vector<Expected>& expected,
                    const std::string& context) {
  ASSERT_EQ(actual.size(), expected.size()) << context << ": " << describe(actual);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].kind, expected[i].kind) << context << " #" << i << ": " << describe(actual);
    EXPECT_EQ(actual[i].text, expected[i].text) << context << " #" << i;
    EXPECT_EQ(actual[i].declaredLength, expected[i].length) << context << " #" << i;
  }
}

const std::string kNick = base::ansi("小明的店");
const std::string kChinesePage = base::ansi("<b>举报该宝贝</b>$12 下一页");
const std::string kChinesePageLength = std::to_string(kChinesePage.size());

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"poll", {"A0000$"}, false, {{Kind::kPoll, ""}}},
      {"polls joined", {"A0000$A0000$"}, false, {{Kind::kPoll, ""}, {Kind::kPoll, ""}}},
      {"poll split inside its head", {"A00", "00$"}, false, {{Kind::kPoll, ""}}},
      {"not logged in has no closing $ and is followed at once",
       {"A0010$0A0000$"},
       false,
       {{Kind::kNotLoggedIn, ""}, {Kind::kPoll, ""}}},
      {"logged in with a Chinese nickname cut inside a character",
       {"A0010$1$" + kNick.substr(0, 3), kNick.substr(3) + "$"},
       false,
       {{Kind::kLoggedIn, kNick}}},
      {"logged in with an empty nickname", {"A0010$1$$"}, false, {{Kind::kLoggedIn, ""}}},
      {"page body holding $", {"A0020$1$4$ab$c$"}, false, {{Kind::kPage, "ab$c", 4}}},
      {"page with an empty body", {"A0020$1$0$$A0000$"}, false, {{Kind::kPage, "", 0}, {Kind::kPoll, ""}}},
      {"page cut inside its length, its body and a character",
       {"A0020$1$" + kChinesePageLength.substr(0, 1), kChinesePageLength.substr(1) + "$" + kChinesePage.substr(0, 5),
        kChinesePage.substr(5) + "$A0000$"},
       false,
       {{Kind::kPage, kChinesePage, kChinesePage.size()}, {Kind::kPoll, ""}}},
      {"logged out", {"A0020$9$"}, false, {{Kind::kLoggedOut, ""}}},
      {"registration ends at the stream's end", {"jr43", "21"}, true, {{Kind::kRegistration, "4321"}}},
      {"registration ends at the next message", {"jr12A0000$"}, false,
       {{Kind::kRegistration, "12"}, {Kind::kPoll, ""}}},
      {"manual text before a poll", {"hello A0000$"}, false, {{Kind::kText, "hello "}, {Kind::kPoll, ""}}},
      {"a trail byte 'j' does not start a registration",
       {"\xB0jr5 A0000$"},
       false,
       {{Kind::kText, "\xB0jr5 "}, {Kind::kPoll, ""}}},
      {"wrong case and unknown answers are text",
       {"a0010$u$A0020$2$A0030$"},
       true,
       {{Kind::kText, "a0010$u$A0020$2$A0030$"}}},
      {"length not a number", {"A0020$1$x$A0000$"}, false, {{Kind::kText, "A0020$1$x$"}, {Kind::kPoll, ""}}},
      {"length too long: the swallowed polls are found again",
       {"A0020$1$10$abc$A0000$A0000$"},
       false,
       {{Kind::kBadPage, "", 10}, {Kind::kText, "abc$"}, {Kind::kPoll, ""}, {Kind::kPoll, ""}}},
      {"length too short",
       {"A0020$1$2$abcd$A0000$"},
       false,
       {{Kind::kBadPage, "", 2}, {Kind::kText, "abcd$"}, {Kind::kPoll, ""}}},
      {"length above the limit is rejected before its bytes",
       {"A0020$1$1000$", std::string(50, 'x'), "$A0000$"},
       false,
       {{Kind::kBadPage, "", 1000},
        {Kind::kText, std::string(50, 'x')},
        {Kind::kText, "$"},
        {Kind::kPoll, ""}},
       100},
      {"page cut off by the end of the stream",
       {"A0020$1$100$abcA0000$"},
       true,
       {{Kind::kBadPage, "", 100}, {Kind::kText, "abc"}, {Kind::kPoll, ""}}},
      {"unfinished head at the end of the stream", {"A00"}, true, {{Kind::kText, "A00"}}},
      {"nickname without an end within the limit",
       {"A0010$1$" + std::string(AgentStreamReader::kMaxNicknameBytes + 1, 'n') + "$A0000$"},
       false,
       {{Kind::kText, "A0010$1$" + std::string(AgentStreamReader::kMaxNicknameBytes + 1, 'n') + "$"},
        {Kind::kPoll, ""}}},
  };
  return table;
}

TEST(AgentStreamReader, ReadsEachCaseOfTheTable) {
  for (const Case& c : cases()) {
    expectMessages(readAll(c.chunks, c.finish, c.maxPage), c.expected, c.name);
  }
}

// Whatever way TCP cuts the stream, the same messages come out.
TEST(AgentStreamReader, EverySplitGivesTheSameMessages) {
  for (const Case& c : cases()) {
    std::string whole;
    for (const auto& chunk : c.chunks) whole += chunk;
    std::vector<AgentMessage> reference = joinTexts(readAll({whole}, c.finish, c.maxPage));
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      auto split = joinTexts(readAll({whole.substr(0, cut), whole.substr(cut)}, c.finish, c.maxPage));
      ASSERT_EQ(describe(split), describe(reference)) << c.name << ", cut at " << cut;
    }
    std::vector<std::string> bytes;
    for (char b : whole) bytes.emplace_back(1, b);
    ASSERT_EQ(describe(joinTexts(readAll(bytes, c.finish, c.maxPage))), describe(reference))
        << c.name << ", byte by byte";
  }
}

TEST(AgentStreamReader, IdleFlushCompletesARegistrationOnly) {
  AgentStreamReader reader;
  std::vector<AgentMessage> out;
  reader.feed("jr98", out);
  reader.feed("76", out);
  EXPECT_TRUE(out.empty());
  reader.flushIdle(out);
  expectMessages(out, {{Kind::kRegistration, "9876"}}, "registration");

  out.clear();
  reader.feed("A0020$1$5$ab", out);
  reader.flushIdle(out);
  EXPECT_TRUE(out.empty()) << "an unfinished page stays pending";
  EXPECT_TRUE(reader.inPage());
  reader.feed("cde$", out);
  expectMessages(out, {{Kind::kPage, "abcde", 5}}, "page after idle");
}

TEST(AgentStreamReader, LargePageInSmallPiecesKeepsItsBytes) {
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += kChinesePage + std::to_string(i);
  std::string stream = "A0000$A0020$1$" + std::to_string(body.size()) + "$" + body + "$A0020$9$";
  AgentStreamReader reader;
  std::vector<AgentMessage> out;
  for (size_t at = 0; at < stream.size(); at += 1499) reader.feed(std::string_view(stream).substr(at, 1499), out);
  ASSERT_EQ(out.size(), 3u) << describe(out);
  EXPECT_EQ(out[1].kind, Kind::kPage);
  EXPECT_EQ(out[1].declaredLength, body.size());
  EXPECT_TRUE(out[1].text == body);
  EXPECT_EQ(out[2].kind, Kind::kLoggedOut);
}

}  // namespace
}  // namespace controller
