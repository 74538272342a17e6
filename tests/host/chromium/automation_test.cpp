#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/codepage.h"
#include "tests/support/browser_fixture.h"

namespace {

using host::ObjectHolder;
using host::Variant;
using test_support::BrowserFixture;

TEST(Smoke, ReadsTheDocument) {
  auto& fx = BrowserFixture::instance();
  fx.server().addPage("/smoke.html", "<html><head><title>Hi</title></head><body><p id=p>hello</p></body></html>");
  auto control = fx.newControl();
  EXPECT_EQ(control->browserReadyState(), 0);
  ASSERT_TRUE(fx.navigateAndWait(*control, fx.url("/smoke.html")));
  ObjectHolder document;
  control->browserDocument(document);
  ASSERT_FALSE(document.isEmpty());
  EXPECT_EQ(document.readText("title"), "Hi");
  ObjectHolder p = document.invokeObject("getElementById", {"p"});
  EXPECT_EQ(p.readText("innerText"), "hello");
  EXPECT_EQ(host::lastErrorText(), "");
}

}  // namespace
