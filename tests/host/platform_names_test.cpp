#include "host/platform_names.h"

#include <gtest/gtest.h>

#include "host/sim/memory_object.h"

namespace host {
namespace {

TEST(InterfaceIds, CompareAsCLSIDFromStringReadsThem) {
  const std::string_view document = iid::kHtmlDocument;
  struct Case {
    std::string_view other;
    bool same;
  } cases[] = {
      {"{626FC520-A41E-11CF-A731-00A0C9082637}", true},
      {"{626fc520-a41e-11cf-a731-00a0c9082637}", true},   // hex digits of either case
      {"{626fC520-A41e-11Cf-a731-00A0C9082637}", true},
      {"626FC520-A41E-11CF-A731-00A0C9082637", false},     // no braces: no GUID text
      {"{626FC520A41E-11CF-A731-00A0C9082637-}", false},   // hyphens out of place
      {" {626FC520-A41E-11CF-A731-00A0C9082637}", false},
      {"{626FC520-A41E-11CF-A731-00A0C908263G}", false},
      {iid::kHtmlDocument2, false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameInterfaceId(document, c.other), c.same) << c.other;
    EXPECT_EQ(sameInterfaceId(c.other, document), c.same) << c.other;
  }
  EXPECT_FALSE(sameInterfaceId("{x}", "{x}"));  // a text that names no GUID matches nothing
  EXPECT_EQ(guidBytes("{00020400-0000-0000-C000-000000000046}"),
            std::string("\x00\x04\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
}

TEST(InterfaceIds, InMemoryObjectsAnswerByTheSameRule) {
  auto [holder, object] = sim::makeMemoryObject();
  auto provider = sim::MemoryObject::create();
  object->supports(std::string(iid::kHtmlDocument)).interface(std::string(iid::kServiceProvider), provider);
  ObjectHolder out;
  EXPECT_TRUE(holder.queryInterface(out, "{626fc520-a41e-11cf-a731-00a0c9082637}"));
  EXPECT_TRUE(out.sameObject(holder));
  EXPECT_TRUE(holder.queryInterface(out, "{6d5140c1-7436-11ce-8034-00aa006009fa}"));
  EXPECT_EQ(out.get(), provider.get());
  EXPECT_FALSE(holder.queryInterface(out, iid::kWebBrowser2));
}

}  // namespace
}  // namespace host
