// bridge.js names its wire letters and numbers as bridge_wire.h does: each
// table of the script holds exactly the values of the enum of its name.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/chromium/bridge_wire.h"

namespace {

using namespace host::chromium;

// The members of `const NAME = { kA: 'a', kB: -1, ... };` in the script, each
// value as its text ("a", "-1").
std::map<std::string, std::string> scriptTable(const std::string& script, const std::string& name) {
  std::map<std::string, std::string> members;
  const size_t start = script.find("const " + name + " = {");
  if (start == std::string::npos) return members;
  const std::string body = script.substr(start, script.find("};", start) - start);
  static const std::regex member(R"((k\w+): (?:'([^']*)'|(-?\d+)))");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), member); it != std::sregex_iterator(); ++it)
    members[(*it)[1]] = (*it)[2].matched ? (*it)[2].str() : (*it)[3].str();
  return members;
}

template <typename Enum>
std::string letter(Enum value) {
  return std::string(1, static_cast<char>(value));
}

TEST(BridgeWireNames, TheScriptsTablesHoldTheHeadersValues) {
  std::ifstream file(BRIDGE_SCRIPT);
  std::stringstream text;
  text << file.rdbuf();
  const std::string script = text.str();
  ASSERT_FALSE(script.empty()) << BRIDGE_SCRIPT;
  using Table = std::map<std::string, std::string>;
  const std::map<std::string, Table> expected = {
      {"BridgeOp",
       {{"kRead", letter(BridgeOp::kRead)}, {"kWrite", letter(BridgeOp::kWrite)}, {"kCall", letter(BridgeOp::kCall)},
        {"kDefaultText", letter(BridgeOp::kDefaultText)}, {"kReadEach", letter(BridgeOp::kReadEach)},
        {"kItems", letter(BridgeOp::kItems)}, {"kHandleCount", letter(BridgeOp::kHandleCount)},
        {"kReleasesOnly", letter(BridgeOp::kReleasesOnly)}, {"kWindowPath", letter(BridgeOp::kWindowPath)},
        {"kFrameOwner", letter(BridgeOp::kFrameOwner)}, {"kRawObject", letter(BridgeOp::kRawObject)},
        {"kPlan", letter(BridgeOp::kPlan)}}},
      {"ObjectKind",
       {{"kDocument", letter(ObjectKind::kDocument)}, {"kWindow", letter(ObjectKind::kWindow)},
        {"kElement", letter(ObjectKind::kElement)}, {"kOther", letter(ObjectKind::kOther)}}},
      {"AnswerKind",
       {{"kFailure", std::to_string(int(AnswerKind::kFailure))}, {"kNothing", std::to_string(int(AnswerKind::kNothing))},
        {"kBool", std::to_string(int(AnswerKind::kBool))}, {"kNumber", std::to_string(int(AnswerKind::kNumber))},
        {"kText", std::to_string(int(AnswerKind::kText))}, {"kObject", std::to_string(int(AnswerKind::kObject))},
        {"kNonFinite", std::to_string(int(AnswerKind::kNonFinite))},
        {"kLongText", std::to_string(int(AnswerKind::kLongText))},
        {"kHostRequest", std::to_string(int(AnswerKind::kHostRequest))},
        {"kWindowPath", std::to_string(int(AnswerKind::kWindowPath))}}},
      {"FailureCode",
       {{"kNoMember", letter(FailureCode::kNoMember)}, {"kTypeMismatch", letter(FailureCode::kTypeMismatch)},
        {"kException", letter(FailureCode::kException)}, {"kObjectGone", letter(FailureCode::kObjectGone)},
        {"kArgumentGone", letter(FailureCode::kArgumentGone)}, {"kUnsupported", letter(FailureCode::kUnsupported)}}},
      {"CompactEntry",
       {{"kNothing", letter(CompactEntry::kNothing)}, {"kTrue", letter(CompactEntry::kTrue)},
        {"kFalse", letter(CompactEntry::kFalse)}, {"kNumber", letter(CompactEntry::kNumber)},
        {"kNaN", letter(CompactEntry::kNaN)}, {"kInfinity", letter(CompactEntry::kInfinity)},
        {"kMinusInfinity", letter(CompactEntry::kMinusInfinity)}, {"kText", letter(CompactEntry::kText)},
        {"kHostRequest", letter(CompactEntry::kHostRequest)}, {"kObject", letter(CompactEntry::kObject)},
        {"kObjectRun", letter(CompactEntry::kObjectRun)}, {"kFailure", letter(CompactEntry::kFailure)},
        {"kLongText", letter(CompactEntry::kLongText)}, {"kNotMade", letter(CompactEntry::kNotMade)},
        {"kStopped", letter(CompactEntry::kStopped)}, {"kEmptyTexts", letter(CompactEntry::kEmptyTexts)}}},
  };
  for (const auto& [name, table] : expected) EXPECT_EQ(scriptTable(script, name), table) << name;
}

}  // namespace
