/*
 * Checks that base::appendBase64Decoded adds the decoded bytes behind what the string already
 * holds, and that a refused text returns false and leaves the string unchanged.
 */
#include "base/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Base64, DecodesEveryPaddingAndAppends) {
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"AP8A/w==", std::string("\x00\xFF\x00\xFF", 4)},
      {"+/+/", "\xFB\xFF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The start value exposes an overwrite: "Zg==" has to give "keptf", not "f".
    std::string out = "kept";
    ASSERT_TRUE(base::appendBase64Decoded(c.text, out));
    EXPECT_EQ(out, "kept" + c.bytes);
  }
}

TEST(Base64, RefusesWhatIsNoBase64AndLeavesTheOutputAlone) {
  for (const char* text : {"Zg=", "Zm9", "Z===", "Zg==Zg==", "Zm 9", "Zm9\n", "Zm-v", "====", "Zm=v"}) {
    SCOPED_TRACE(text);
    std::string out = "kept";
    EXPECT_FALSE(base::appendBase64Decoded(text, out));
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
