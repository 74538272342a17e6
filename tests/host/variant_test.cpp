/*
 * Checks how a Variant converts to text, bool and number by the rules of OLE Automation. Each
 * conversion returns an optional, so a value that cannot be converted is told apart from one that
 * converts to zero, false or empty text.
 */
#include "host/variant.h"

#include <gtest/gtest.h>

#include "host/automation.h"

namespace host {
namespace {

TEST(Variant, ToTextFollowsOleConversions) {
  struct Case {
    Variant value;
    std::string text;
  } cases[] = {
      {Variant(true), "-1"},   {Variant(false), "0"},     {Variant(2.0), "2"},   {Variant(0.5), "0.5"},
      {Variant(-0.0), "0"},    {Variant(int32_t{-7}), "-7"}, {Variant("abc"), "abc"}, {Variant(), ""},
      {Variant(1e21), "1e+21"}, {Variant(0.1 + 0.2), "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.toText().value_or("<none>"), c.text);
}

TEST(Variant, TextToBoolAndNumber) {
  struct Case {
    const char* text;
    std::optional<bool> asBool;
    std::optional<double> asNumber;
  } cases[] = {
      {"-1", true, -1.0},   {"1", true, 1.0},         {"True", true, std::nullopt}, {"true", true, std::nullopt},
      {"0", false, 0.0},    {"False", false, std::nullopt}, {" 2.5 ", true, 2.5},   {"abc", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt}, {"0x10", std::nullopt, std::nullopt}, {"1e3", true, 1000.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Variant(c.text).toBool(), c.asBool) << c.text;
    EXPECT_EQ(Variant(c.text).toNumber(), c.asNumber) << c.text;
  }
}

TEST(Variant, BoolAndEmptyToNumber) {
  EXPECT_EQ(Variant(true).toNumber(), -1.0);
  // An empty Variant converts to 0 and false, unlike empty text, which converts to neither.
  EXPECT_EQ(Variant().toNumber(), 0.0);
  EXPECT_EQ(Variant().toBool(), false);
}

}  // namespace
}  // namespace host
