// What a page can learn of our reads in its own world: getters and functions
// of the page that a read calls find no stack frame of the bridge, and the
// bridge writes nothing a page made its own.
#include <gtest/gtest.h>

#include "host/automation.h"
#include "tests/support/browser_fixture.h"

namespace {

using host::ObjectHolder;
using test_support::BrowserFixture;
using test_support::evaluated;
using test_support::fx;

std::unique_ptr<host::chromium::ChromiumBrowserControl> openTraps(const std::string& hash) {
  fx().server().addPage("/traps.html", fx().pageFile(HOST_CHROMIUM_TEST_PAGES "/traps.html"));
  auto control = fx().newControl();
  if (!fx().navigateAndWait(*control, fx().url("/traps.html") + hash)) return nullptr;
  return control;
}

TEST(PageWorld, ReadsLeaveNoStackFrameInThePagesTraps) {
  auto control = openTraps("");
  ASSERT_TRUE(control);
  ObjectHolder document;
  control->browserDocument(document);
  ObjectHolder window = document.readObject("parentWindow");
  EXPECT_NE(document.readObject("body").readText("innerHTML").find("trapped text"), std::string::npos);
  EXPECT_EQ(window.invokeVariant("clicked").toText().value_or(""), "clicked");
  // Not one frame of ours, nor of the page's own function.
  EXPECT_EQ(window.readText("clickedFrom"), "Error");
  EXPECT_EQ(evaluated(*control, "foreign.join('\\n')"), "\"\"");
  // The page's limit is its own again after the reads.
  EXPECT_EQ(evaluated(*control, "Error.stackTraceLimit"), "10");

  // The traps do catch a script of another origin than the page's: one
  // evaluated by the protocol shows up at once.
  evaluated(*control, "document.body.innerHTML.length");
  EXPECT_NE(evaluated(*control, "foreign.join('\\n')"), "\"\"");
}

// A page that made Error.stackTraceLimit an accessor of its own is not
// called by a read: no write reaches it.
TEST(PageWorld, AStackLimitThePageMadeItsOwnIsLeftAlone) {
  auto control = openTraps("#accessor");
  ASSERT_TRUE(control);
  ObjectHolder document;
  control->browserDocument(document);
  EXPECT_NE(document.readObject("body").readText("innerHTML").find("trapped text"), std::string::npos);
  EXPECT_EQ(evaluated(*control, "limitWrites"), "0");
}

}  // namespace
