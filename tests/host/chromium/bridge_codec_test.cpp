// The bridge's answer codecs and the protocol error translation on fed-in
// texts, without a browser: the answers are what bridge.js sends, written
// out by hand.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "host/automation.h"
#include "host/chromium/bridge_answer.h"
#include "host/chromium/bridge_compact.h"
#include "host/chromium/long_text.h"
#include "host/chromium/protocol_error.h"
#include "host/chromium/remote_object.h"

namespace {

using host::AutomationError;
using host::PlannedAnswer;
using host::PlannedRead;
using host::Result;
using host::Variant;
using host::chromium::ExecutionContext;
using host::chromium::json;
using host::chromium::RemoteObject;

// A context with no session: objects decode against it, host requests find
// no page to run in.
std::shared_ptr<ExecutionContext> detachedContext() { return std::make_shared<ExecutionContext>(); }

// What a decoded value is, as one short text: "empty", "true", "2.5",
// "text:abc", "object:e7", "error:3" (the error kind's number).
std::string describe(const Result<Variant>& result) {
  if (!result.ok()) return "error:" + std::to_string(static_cast<int>(result.error));
  const Variant& value = result.value;
  switch (value.type()) {
    case Variant::Type::kEmpty: return "empty";
    case Variant::Type::kBool: return value.boolValue() ? "true" : "false";
    case Variant::Type::kInt32: return "int:" + std::to_string(value.intValue());
    case Variant::Type::kDouble: {
      double d = value.doubleValue();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      return host::numberToText(d);
    }
    case Variant::Type::kText: return "text:" + base::ansiToUtf8(value.textValue());
    case Variant::Type::kObject: {
      auto* remote = dynamic_cast<RemoteObject*>(value.objectValue().get());
      if (!remote) return "object:?";
      return std::string("object:") + static_cast<char>(remote->kind()) + std::to_string(remote->handle());
    }
  }
  return "?";
}

std::string error(AutomationError kind) { return "error:" + std::to_string(static_cast<int>(kind)); }

TEST(DecodeAnswer, EveryKindOfAnswer) {
  struct Case {
    const char* answer;  // JSON, as the bridge sends it
    std::string expected;
  } cases[] = {
      {"[0]", "empty"},
      {"[1, true]", "true"},
      {"[1, false]", "false"},
      {"[2, 2.5]", "2.5"},
      {"[2, -3]", "-3"},
      {"[3, \"abc\"]", "text:abc"},
      {"[3, \"中文😀\"]", "text:中文😀"},
      {"[3, \"\"]", "text:"},
      {"[4, 7, \"e\"]", "object:e7"},
      {"[4, 8, \"d\"]", "object:d8"},
      {"[4, 9]", "object:o9"},  // no kind: another object
      {"[5, \"NaN\"]", "NaN"},
      {"[5, \"Infinity\"]", "Infinity"},
      {"[5, \"-Infinity\"]", "-Infinity"},
      {"[-1, \"m\", \"no member x\"]", error(AutomationError::kNoSuchMember)},
      {"[-1, \"t\", \"\"]", error(AutomationError::kTypeMismatch)},
      {"[-1, \"x\", \"boom\"]", error(AutomationError::kScriptException)},
      {"[-1, \"g\", \"gone\"]", error(AutomationError::kEmptyObject)},
      {"[-1, \"a\", \"argument gone\"]", error(AutomationError::kEmptyObject)},
      {"[-1, \"u\", \"unsupported\"]", error(AutomationError::kNotSupported)},
      {"[-1]", error(AutomationError::kScriptException)},
      // Host requests: with no page to run in, a script finds its page gone
      // and another kind has no handler.
      {"[8, \"evaluate\", \"1+1\"]", error(AutomationError::kEmptyObject)},
      // A long text is read from the page, which is not there.
      {"[6, 12, 400000]", error(AutomationError::kEmptyObject)},
      {"[6, 12]", error(AutomationError::kTypeMismatch)},
      {"[8, \"copyImage\", {}]", error(AutomationError::kNotSupported)},
      // Answers of the wrong shape.
      {"[]", error(AutomationError::kTypeMismatch)},
      {"{}", error(AutomationError::kTypeMismatch)},
      {"\"text\"", error(AutomationError::kTypeMismatch)},
      {"[\"3\", \"abc\"]", error(AutomationError::kTypeMismatch)},
      {"[3]", error(AutomationError::kTypeMismatch)},
      {"[3, 12]", error(AutomationError::kTypeMismatch)},
      {"[1, \"yes\"]", error(AutomationError::kTypeMismatch)},
      {"[4, \"7\", \"e\"]", error(AutomationError::kTypeMismatch)},
      {"[7, 1]", error(AutomationError::kTypeMismatch)},
  };
  auto context = detachedContext();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(describe(host::chromium::decodeAnswer(context, json::parse(c.answer))), c.expected);
  }
}

// The values of a batch answer, described, or "bad" when it does not decode.
std::vector<std::string> batch(const std::string& text, size_t expected) {
  std::vector<Result<Variant>> out;
  out.emplace_back(Variant("kept"));  // decoding appends after what is there
  if (!host::chromium::decodeBatchAnswer(detachedContext(), json(text), expected, out)) {
    EXPECT_EQ(out.size(), 1u) << "a bad answer leaves the list unchanged";
    return {"bad"};
  }
  EXPECT_EQ(describe(out.front()), "text:kept");
  std::vector<std::string> described;
  for (size_t i = 1; i < out.size(); ++i) described.push_back(describe(out[i]));
  return described;
}

TEST(DecodeBatchAnswer, EveryEntryOfTheCompactText) {
  using List = std::vector<std::string>;
  struct Case {
    std::string text;
    size_t expected;
    List values;
  } cases[] = {
      {"", 0, {}},
      {"0TF", 3, {"empty", "true", "false"}},
      {"n2.5;n-3;n1e+21;", 3, {"2.5", "-3", "1e+21"}},
      {"NIJ", 3, {"NaN", "Infinity", "-Infinity"}},
      {"s3:abcs0:", 2, {"text:abc", "text:"}},
      {"s2:中文s1:x", 2, {"text:中文", "text:x"}},  // lengths count UTF-16 units
      {"s3:😀xs1:;", 2, {"text:😀x", "text:;"}},    // a four-byte character is two units
      {"s8:s3:x;n1;", 1, {"text:s3:x;n1;"}},      // a text that looks like entries
      {"oe7;od2;ow1;", 3, {"object:e7", "object:d2", "object:w1"}},
      {"re5,3;0", 4, {"object:e5", "object:e6", "object:e7", "empty"}},
      {"xmxtxxxgxaxu", 6,
       {error(AutomationError::kNoSuchMember), error(AutomationError::kTypeMismatch),
        error(AutomationError::kScriptException), error(AutomationError::kEmptyObject),
        error(AutomationError::kEmptyObject), error(AutomationError::kNotSupported)}},
      {"q21:[\"copyImage\",{\"a\":1}]T", 2, {error(AutomationError::kNotSupported), "true"}},
      {"b12,400000;0", 2, {error(AutomationError::kEmptyObject), "empty"}},  // a long text, from no page
      // A batch the page stopped early: what it read, the rest asked again.
      {"0T.", 5, {"empty", "true"}},
      {"re5,3;.", 9, {"object:e5", "object:e6", "object:e7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(batch(c.text, c.expected), c.values);
  }
}

TEST(DecodeBatchAnswer, MalformedTextsAreRefusedWhole) {
  struct Case {
    std::string text;
    size_t expected;
  } cases[] = {
      {"0", 2},            // too few entries
      {"00", 1},           // too many
      {"re5,3;", 2},       // a run past the expected number
      {"n2.5", 1},         // no end
      {"n;", 1},           // no number
      {"n2x;", 1},         // junk in the number
      {"s4:abc", 1},       // shorter than its length
      {"s:abc", 1},        // no length
      {"s1:😀", 1},        // half a surrogate pair
      {"oe;", 1},          // no handle
      {"o", 1},            // no kind
      {"re5;", 1},         // a run without its count
      {"x", 1},            // a failure without its code
      {"q3:abc", 1},       // a host request that is no JSON pair
      {"q2:[]", 1},
      {"z", 1},            // no such entry
      {"0.0", 3},          // a stop that is not the end
      {"b12;", 1},         // a long text without its length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(batch(c.text, c.expected), std::vector<std::string>{"bad"});
  }
  // Only a string is a batch answer.
  std::vector<Result<Variant>> out;
  EXPECT_FALSE(host::chromium::decodeBatchAnswer(detachedContext(), json::array({0}), 1, out));
  EXPECT_TRUE(out.empty());
}

TEST(DecodePlanAnswer, MemberReadsItemsAndReadsNotMade) {
  // A document walk: "all", its "tags", the collection's length and items,
  // "frames" and its length.
  std::vector<PlannedRead> reads = {
      {-1, "all", {}, -1}, {0, "tags", {Variant("td")}, -1}, {1, "length", {}, -1},
      {1, "", {}, 2},      {-1, "frames", {}, -1},            {4, "length", {}, -1},
  };
  std::vector<PlannedAnswer> answers;
  ASSERT_TRUE(host::chromium::decodePlanAnswer(detachedContext(), json("oo3;oo4;n3;n3;re5,2;0ow1;n0;"), reads,
                                               answers));
  ASSERT_EQ(answers.size(), reads.size());
  for (const PlannedAnswer& answer : answers) EXPECT_TRUE(answer.made);
  EXPECT_EQ(describe(answers[0].value), "object:o3");
  EXPECT_EQ(describe(answers[2].value), "3");
  ASSERT_EQ(answers[3].items.size(), 3u);
  EXPECT_EQ(describe(Variant(answers[3].items[0])), "object:e5");
  EXPECT_EQ(describe(Variant(answers[3].items[1])), "object:e6");
  EXPECT_TRUE(answers[3].items[2].isEmpty());  // an item that is no object
  EXPECT_EQ(describe(answers[5].value), "0");

  // "-" for reads not made; a member read may fail.
  ASSERT_TRUE(host::chromium::decodePlanAnswer(detachedContext(), json("xm--n0;-od2;"), reads, answers));
  bool made[] = {true, false, false, true, false, true};
  for (size_t k = 0; k < reads.size(); ++k) EXPECT_EQ(answers[k].made, made[k]) << "read " << k;
  EXPECT_EQ(describe(answers[0].value), error(AutomationError::kNoSuchMember));
}

TEST(DecodePlanAnswer, ReadsOfEachItem) {
  std::vector<PlannedRead> reads = {{-1, "all", {}, -1}, {0, "length", {}, -1}, {0, "", {}, 1},
                                    PlannedRead::eachItem(2, "innerText", 2, {"x", true})};
  std::vector<PlannedAnswer> answers;
  ASSERT_TRUE(host::chromium::decodePlanAnswer(detachedContext(), json("oo3;n3;n3;re5,3;n2;s1:xxg"), reads, answers));
  ASSERT_TRUE(answers[3].made);
  ASSERT_EQ(answers[3].each.size(), 2u);
  EXPECT_EQ(describe(answers[3].each[0]), "text:x");
  EXPECT_EQ(describe(answers[3].each[1]), error(AutomationError::kEmptyObject));
  ASSERT_TRUE(host::chromium::decodePlanAnswer(detachedContext(), json("oo3;n3;n3;re5,3;-"), reads, answers));
  EXPECT_FALSE(answers[3].made);
  // More reads than the limit, or fewer than counted.
  for (const char* text : {"oo3;n3;n3;re5,3;n3;000", "oo3;n3;n3;re5,3;n2;0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(host::chromium::decodePlanAnswer(detachedContext(), json(text), reads, answers));
  }
}

TEST(DecodePlanAnswer, MalformedAnswersLeaveTheAnswersAsTheyWere) {
  std::vector<PlannedRead> reads = {{-1, "all", {}, -1}, {0, "length", {}, -1}, {0, "", {}, 1}};
  const char* texts[] = {
      "oo3;n2;n2;oe5;",      // fewer items than counted
      "oo3;n1;n1;oe5;oe6;",  // more than counted
      "oo3;n1;n-1;",         // a negative count
      "oo3;n1;n1.5;oe5;",    // a fraction
      "oo3;n1;s1:1oe5;",     // a count that is no number
      "oo3;n0;n0;0",         // something after the last read
      "oo3;",                // reads missing
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::vector<PlannedAnswer> answers(1);
    answers[0].made = true;
    EXPECT_FALSE(host::chromium::decodePlanAnswer(detachedContext(), json(text), reads, answers));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].made);
  }
}

TEST(LongTextChunk, AnswersOfIoReadInEitherFormAndOrder) {
  struct Case {
    std::string answer;
    bool reads;
    std::string bytes;
    bool last;
  } cases[] = {
      {R"({"id":7,"result":{"base64Encoded":true,"data":"5Lit5paH","eof":false},"sessionId":"S"})", true, "中文", false},
      {R"({"id":7,"result":{"data":"YQ==","eof":true,"base64Encoded":true}})", true, "a", true},
      {R"({"id":7,"result":{"eof":true,"data":"","base64Encoded":true}})", true, "", true},
      // Text chunks come as JSON strings, escapes and all.
      {R"({"id":7,"result":{"data":"a\"b\\\"\u4e2d","eof":false}})", true, "a\"b\\\"\xE4\xB8\xAD", false},
      {R"({"id":7,"result":{"base64Encoded":false,"data":"eof\":true","eof":true}})", true, "eof\":true", true},
      // Answers that do not read.
      {R"({"id":7,"result":{"base64Encoded":true,"data":"YQ=","eof":true}})", false, "", false},
      {R"({"id":7,"result":{"base64Encoded":true,"data":"YQ=="}})", false, "", false},
      {R"({"id":7,"result":{"eof":true}})", false, "", false},
      {R"({"id":7,"result":{"data":"abc)", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::string out = "kept:";
    bool last = !c.last;
    EXPECT_EQ(host::chromium::appendChunk(c.answer, out, last), c.reads);
    if (!c.reads) continue;
    EXPECT_EQ(out, "kept:" + c.bytes);
    EXPECT_EQ(last, c.last);
  }
}

TEST(TranslateProtocolError, PagesThatAreGoneAndOtherFailures) {
  struct Case {
    const char* message;
    AutomationError kind;
  } cases[] = {
      {"Cannot find context with specified id", AutomationError::kEmptyObject},
      {"Could not find object with given id", AutomationError::kEmptyObject},
      {"Inspected target navigated or closed", AutomationError::kEmptyObject},
      {"Execution context was destroyed.", AutomationError::kEmptyObject},
      {"Cannot find default execution context", AutomationError::kEmptyObject},
      {"No frame with given id found", AutomationError::kEmptyObject},
      {"Frame with the given id was not found.", AutomationError::kEmptyObject},
      {"Session with given id not found.", AutomationError::kEmptyObject},
      {"No target with given id found", AutomationError::kEmptyObject},
      {"Target closed", AutomationError::kEmptyObject},
      {"Argument should belong to the same JavaScript world as target object", AutomationError::kEmptyObject},
      {"Object reference chain is too long", AutomationError::kTypeMismatch},
      {"Object couldn't be returned by value", AutomationError::kTypeMismatch},
      {"'Foo.bar' wasn't found", AutomationError::kNotSupported},
      {"Operation is not supported", AutomationError::kNotSupported},
      {"Invalid parameters: objectId: string value expected", AutomationError::kScriptException},
      {"", AutomationError::kScriptException},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(host::chromium::translateProtocolError(c.message), c.kind);
    // The message may carry the protocol's data after it.
    EXPECT_EQ(host::chromium::translateProtocolError(std::string(c.message) + ": details"), c.kind);
  }
}

}  // namespace
