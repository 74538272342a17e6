// Binding to a real browser control, and the caches around it.
#include "browser_page.h"
#include "base/codepage.h"

namespace page::browser_testing {
namespace {

using base::ansi;

using Binding = BrowserPage;

// Three ways to bind: by the rendering window's own handle, by a search down from the top-level
// window, and by a handle with its document supplied.
TEST_F(Binding, FindsTheRenderingWindowOfTheControl) {
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/plain.html")));
  host::WindowHandle rendering = control_->renderingWindow();
  {
    SCOPED_TRACE("the rendering window itself");
    EXPECT_TRUE(driver_->bindToWindow(rendering));
    EXPECT_EQ(driver_->boundWindow(), rendering);
    EXPECT_EQ(driver_->boundDocument().readText("title"), "plain");
  }
  {
    SCOPED_TRACE("a search from the control's top-level window");
    // Handle 0 with an empty document comes between the two blocks, so the window and title
    // checked below cannot be left over from the first one.
    driver_->bindToWindow(0, host::ObjectHolder());
    EXPECT_TRUE(driver_->bindToWindow(controlWindow_));
    EXPECT_EQ(driver_->boundWindow(), rendering);
    EXPECT_EQ(driver_->boundDocument().readText("title"), "plain");
  }
  {
    SCOPED_TRACE("a document given with the handle");
    host::ObjectHolder page = document();
    // The test created no window 4321. With a document supplied the handle is kept as given and
    // not replaced by a rendering window.
    EXPECT_TRUE(driver_->bindToWindow(4321, page));
    EXPECT_EQ(driver_->boundWindow(), 4321);
    EXPECT_TRUE(driver_->boundDocument().sameObject(page));
  }
}

TEST_F(Binding, ClassNameDifferingInCaseOnlyDoesNotMatch) {
  host::WindowRegistry& windows = fx().desktop().windows();
  host::WindowHandle top = windows.createWindow(0, "Top");
  // The lookalike is a child of the other window, so the first call below tries it through the
  // search and the second by its own handle.
  host::WindowHandle lookalike = windows.createWindow(top, "internet explorer_server");
  EXPECT_FALSE(driver_->bindToWindow(top));
  EXPECT_FALSE(driver_->bindToWindow(lookalike));
  EXPECT_EQ(driver_->boundWindow(), 0);
  EXPECT_TRUE(driver_->boundDocument().isEmpty());
  // The registry belongs to the fixture's desktop, which later tests share, so the window must not
  // outlive this test.
  windows.destroyWindow(top);
}

// A change made to the page behind the driver's back: a new link.
void addLink(const host::ObjectHolder& document, const std::string& text) {
  // The call goes straight to the document object, so the driver gets no occasion to drop its
  // caches.
  document.readObject("body").invoke("insertAdjacentHTML", {"beforeend", "<a href='javascript:void(0)'>" + text + "</a>"});
}

TEST_F(Binding, ThePageChangeAfterASearchIsSeenOnlyOnceTheCachesAreEmptied) {
  struct Case {
    const char* name;
    void (*afterChange)(PageDriver& driver, host::WindowHandle rendering);
    bool seen;
  };
  const Case cases[] = {
      {"nothing", [](PageDriver&, host::WindowHandle) {}, false},
      {"clearElementCaches", [](PageDriver& d, host::WindowHandle) { d.clearElementCaches(); }, true},
      {"a click", [](PageDriver& d, host::WindowHandle) { d.clickLink("id=more"); }, true},
      {"binding again", [](PageDriver& d, host::WindowHandle rendering) { d.bindToWindow(rendering); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the page again drops the link that the previous case added and binds the driver
    // anew, so each case starts alike.
    ASSERT_TRUE(open("/plain.html"));
    host::ObjectHolder found;
    // This failing search is needed: it fills the candidate list for "a". Without it the search
    // after addLink would read the page for the first time and see the new link.
    ASSERT_FALSE(driver_->findElement(ansi("?innerText=新的"), found, "a"));
    addLink(document(), ansi("新的"));
    ASSERT_FALSE(driver_->findElement(ansi("?innerText=新的"), found, "a"));  // from the cache
    c.afterChange(*driver_, control_->renderingWindow());
    EXPECT_EQ(driver_->findElement(ansi("?innerText=新的"), found, "a"), c.seen);
  }
}

TEST_F(Binding, AStaleDocumentIsBoundAgain) {
  ASSERT_TRUE(open("/plain.html"));
  // Navigates through the fixture and not through open(), which would bind again and leave no
  // stale document to recover from.
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/query.html")));
  // The old document's page is gone: the lookup binds through the kept
  // rendering window and finds the new page's element.
  host::ObjectHolder found;
  EXPECT_TRUE(driver_->findElement("id=J_SubmitQuick", found));
  EXPECT_EQ(keyOf(found), "span0");
  EXPECT_EQ(driver_->boundWindow(), control_->renderingWindow());
}

}  // namespace
}  // namespace page::browser_testing
