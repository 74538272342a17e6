// Lifecycle, binding through the window registry, and the re-binding check.
#include "page/page_driver.h"

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "fake_dom.h"
#include "base/codepage.h"

namespace page {
namespace {

using testing::FakeDesktop;
using testing::FakeDocument;

TEST(PageDriverLifecycle, AutomationInitialisationIsBalancedPerInstanceAndCopy) {
  FakeDesktop desktop;
  // The count is shared by the whole process, so the test compares with its value at the start and
  // not with zero.
  int before = host::automationInitializeCount();
  {
    PageDriver driver(desktop);
    EXPECT_EQ(host::automationInitializeCount(), before + 1);
    {
      PageDriver copy = driver.clone();
      // A clone takes a count of its own and gives it back at the end of the block, while the
      // original stays initialised.
      EXPECT_EQ(host::automationInitializeCount(), before + 2);
    }
    EXPECT_EQ(host::automationInitializeCount(), before + 1);
  }
  EXPECT_EQ(host::automationInitializeCount(), before);
}

TEST(PageDriverLifecycle, CloneSharesDocumentWindowAndCacheEntries) {
  FakeDesktop desktop;
  FakeDocument page;
  auto link = page.add("a", {{"innerText", "go"}});
  PageDriver driver(desktop);
  driver.bindToWindow(77, page.holder());
  host::ObjectHolder found;
  // Fills the cache that the clone is expected to take over; without this search the check on the
  // tags asked would prove nothing.
  ASSERT_TRUE(driver.findElement("?innerText=go", found, "a"));
  size_t tagsBefore = page.tagsAsked().size();
  {
    PageDriver copy = driver.clone();
    EXPECT_EQ(copy.boundWindow(), 77);
    EXPECT_TRUE(copy.boundDocument().sameObject(page.holder()));
    host::ObjectHolder again;
    ASSERT_TRUE(copy.findElement("?innerText=go", again, "a"));
    EXPECT_EQ(testing::memoryObject(again), link.get());
    // The number of tag requests to the page has not grown, so the clone did not search the page
    // again.
    EXPECT_EQ(page.tagsAsked().size(), tagsBefore);  // answered from the copied cache
  }
  // The copy released its own references only.
  EXPECT_TRUE(driver.boundDocument().sameObject(page.holder()));
}

// A desktop with two top-level windows:
//   main -> [panel -> [view (rendering)], other (rendering)]
//   second -> [secondView (rendering)]
struct WindowTree {
  FakeDesktop desktop;
  FakeDocument viewPage, otherPage, secondPage;
  host::WindowHandle main, panel, view, other, second, secondView;
  // The order of creation is the order of siblings, so panel is searched before other. The
  // document callbacks capture this: the tree must stay in place, and they read the page when
  // asked, not when the window is made.
  WindowTree() {
    host::WindowRegistry& windows = desktop.windows();
    main = windows.createWindow(0, "MainWindow");
    panel = windows.createWindow(main, "Panel");
    view = desktop.addRenderingWindow(panel, [this] { return viewPage.holder(); });
    other = desktop.addRenderingWindow(main, [this] { return otherPage.holder(); });
    second = windows.createWindow(0, "LoginWindow");
    secondView = desktop.addRenderingWindow(second, [this] { return secondPage.holder(); });
  }
};

TEST(PageDriverBinding, SearchFindsTheFirstRenderingWindowDepthFirst) {
  struct Case {
    const char* name;
    // Members and not handles, because each case builds a tree of its own and the handles do not
    // exist yet when the table is written.
    host::WindowHandle WindowTree::*start;
    host::WindowHandle WindowTree::*expected;
    FakeDocument WindowTree::*page;
  };
  const Case cases[] = {
      {"the handle itself", &WindowTree::other, &WindowTree::other, &WindowTree::otherPage},
      {"a child's subtree before the next child", &WindowTree::main, &WindowTree::view, &WindowTree::viewPage},
      {"from a window above the rendering window", &WindowTree::panel, &WindowTree::view, &WindowTree::viewPage},
      {"another top-level window", &WindowTree::second, &WindowTree::secondView, &WindowTree::secondPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTree tree;
    PageDriver driver(tree.desktop);
    EXPECT_TRUE(driver.bindToWindow(tree.*c.start));
    // The driver keeps the window that was found, not the one the search started from: starting at
    // main it holds view.
    EXPECT_EQ(driver.boundWindow(), tree.*c.expected);
    EXPECT_TRUE(driver.boundDocument().sameObject((tree.*c.page).holder()));
    // The request for the document goes out with a wait limit of one second, so a window that does
    // not answer cannot block the driver for good.
    EXPECT_EQ(tree.desktop.lastTimeoutMs, 1000);
  }
}

TEST(PageDriverBinding, HandleZeroWalksTheTopLevelWindows) {
  WindowTree tree;
  PageDriver driver(tree.desktop);
  EXPECT_TRUE(driver.bindToWindow(0));
  // Both top-level windows lead to a page; main was created first, so its view wins over
  // secondView.
  EXPECT_EQ(driver.boundWindow(), tree.view);
}

TEST(PageDriverBinding, PendingEventsRunBetweenSiblingsOnly) {
  FakeDesktop desktop;
  FakeDocument page;
  host::WindowRegistry& windows = desktop.windows();
  host::WindowHandle top = windows.createWindow(0, "Top");
  host::WindowHandle only = windows.createWindow(top, "Only");
  desktop.addRenderingWindow(only, [&] { return page.holder(); });
  PageDriver driver(desktop);
  ASSERT_TRUE(driver.bindToWindow(top));
  // The way down is top, only, rendering window. Going down a level runs no events.
  EXPECT_EQ(desktop.eventPasses, 0);  // a single child at each level

  windows.createWindow(top, "Second");
  host::WindowHandle third = windows.createWindow(top, "Third");
  host::WindowHandle view = desktop.addRenderingWindow(third, [&] { return page.holder(); });
  // Leaves "Second" and "Third" as the children of top, in that order, and takes the first
  // rendering window away with its parent.
  windows.destroyWindow(only);
  desktop.eventPasses = 0;
  ASSERT_TRUE(driver.bindToWindow(top));
  EXPECT_EQ(driver.boundWindow(), view);
  // No pass comes before "Second", which is the first child, and none below "Third", which has a
  // single child.
  EXPECT_EQ(desktop.eventPasses, 1);  // before examining "Third"
}

TEST(PageDriverBinding, HandlersMayUseTheDriverWhileItSearches) {
  WindowTree tree;
  PageDriver driver(tree.desktop);
  // Stops the handler from starting another search if events run again inside its own call.
  bool nested = false;
  tree.desktop.onEvents = [&] {
    if (nested) return;
    nested = true;
    // Binds the same driver to another window while the outer search is under way, which changes
    // the bound window and document beneath it.
    driver.bindToWindow(tree.secondView);
  };
  // main's first child holds no match once panel's view is gone.
  tree.desktop.windows().destroyWindow(tree.view);
  EXPECT_TRUE(driver.bindToWindow(tree.main));
  EXPECT_TRUE(nested);
  // The outer search keeps its own place and binds last, so its result stands and the nested
  // binding to secondView is replaced.
  EXPECT_EQ(driver.boundWindow(), tree.other);
  EXPECT_TRUE(driver.boundDocument().sameObject(tree.otherPage.holder()));
}

TEST(PageDriverBinding, FailuresLeaveNothingBound) {
  {
    SCOPED_TRACE("class name differing in case only");
    FakeDesktop desktop;
    FakeDocument page;
    host::WindowHandle top = desktop.windows().createWindow(0, "Top");
    desktop.addRenderingWindow(top, [&] { return page.holder(); }, "internet explorer_server");
    PageDriver driver(desktop);
    // The class name is compared exactly, so this window is no rendering window and the search
    // ends with none.
    EXPECT_FALSE(driver.bindToWindow(top));
    EXPECT_EQ(driver.boundWindow(), 0);
    EXPECT_TRUE(driver.boundDocument().isEmpty());
    // A window of another class is not even asked for a document.
    EXPECT_EQ(desktop.getObjectMessages, 0);
  }
  {
    SCOPED_TRACE("hung rendering window");
    FakeDesktop desktop;
    FakeDocument page;
    host::WindowHandle view = desktop.addRenderingWindow(0, [&] { return page.holder(); });
    desktop.hung = true;
    PageDriver driver(desktop);
    // Binds a document first, so that the failure below has something to let go of.
    driver.bindToWindow(0, page.holder());
    EXPECT_FALSE(driver.bindToWindow(view));
    // The window was found and is kept although its document could not be had; the handle is 0
    // only when the search finds no window. A later attempt can so start from it.
    EXPECT_EQ(driver.boundWindow(), view);
    EXPECT_TRUE(driver.boundDocument().isEmpty());
  }
  {
    SCOPED_TRACE("rendering window without a document");
    FakeDesktop desktop;
    host::WindowHandle view = desktop.addRenderingWindow(0, [] { return host::ObjectHolder(); });
    PageDriver driver(desktop);
    // The window answers, but with an empty object, and that counts as a failed binding too.
    EXPECT_FALSE(driver.bindToWindow(view));
    EXPECT_TRUE(driver.boundDocument().isEmpty());
  }
}

TEST(PageDriverBinding, AGivenDocumentIsBoundWithTheHandleUnchanged) {
  FakeDesktop desktop;
  FakeDocument page;
  host::WindowHandle view = desktop.addRenderingWindow(0, [&] { return page.holder(); });
  PageDriver driver(desktop);
  ASSERT_TRUE(driver.bindToWindow(view));
  // Passing a document, even an empty one, switches the search off. The call succeeds and is a way
  // to unbind, although a rendering window exists.
  EXPECT_TRUE(driver.bindToWindow(0, host::ObjectHolder()));
  EXPECT_EQ(driver.boundWindow(), 0);
  EXPECT_TRUE(driver.boundDocument().isEmpty());
  // No such window exists; the handle is stored as given and not checked.
  EXPECT_TRUE(driver.bindToWindow(12345, page.holder()));
  EXPECT_EQ(driver.boundWindow(), 12345);
  // The one message comes from the first binding. The two calls with a document sent none.
  EXPECT_EQ(desktop.getObjectMessages, 1);
}

TEST(PageDriverBinding, EveryBindingReleasesBothCaches) {
  FakeDesktop desktop;
  FakeDocument page;
  auto element = page.add("div", {{"id", "x"}, {"title", "t"}});
  // The number of owners before the driver has seen the element. Coming back to it proves that no
  // cache holds on to the element.
  const long unreferenced = element.use_count();
  host::WindowHandle view = desktop.addRenderingWindow(0, [&] { return page.holder(); });
  PageDriver driver(desktop);
  for (bool succeeds : {true, false}) {
    SCOPED_TRACE(succeeds ? "binding that succeeds" : "binding that fails");
    ASSERT_TRUE(driver.bindToWindow(view));
    {
      // The block ends the life of the test's own reference, so what is counted after it belongs
      // to the caches.
      host::ObjectHolder found;
      ASSERT_TRUE(driver.findElement("title=t", found, "div"));  // fills the element cache
      ASSERT_TRUE(driver.findElement("id=x", found, "div"));     // fills the collection cache
    }
    // Checks that the caches were really filled; otherwise the counts after the binding would hold
    // trivially.
    ASSERT_GT(element.use_count(), unreferenced);
    ASSERT_EQ(page.liveTagCollections(), 1);
    // A hung window makes the next binding fail. The caches have to be released all the same, or
    // they would serve elements of a page that is no longer bound.
    desktop.hung = !succeeds;
    EXPECT_EQ(driver.bindToWindow(view), succeeds);
    // Set back before the next round, whose first binding has to succeed.
    desktop.hung = false;
    EXPECT_EQ(element.use_count(), unreferenced);
    EXPECT_EQ(page.liveTagCollections(), 0);
  }
}

TEST(PageDriverEnsureDocument, BindsAgainOnlyWhenEmptyOrLastCallFoundNothing) {
  FakeDesktop desktop;
  FakeDocument first, second;
  // The window serves whatever this points to, so a page change is played by pointing it elsewhere
  // without touching the driver.
  FakeDocument* shown = &first;
  host::WindowHandle top = desktop.windows().createWindow(0, "Top");
  host::WindowHandle view = desktop.addRenderingWindow(top, [&] { return shown->holder(); });
  PageDriver driver(desktop);
  ASSERT_TRUE(driver.bindToWindow(top));
  ASSERT_EQ(desktop.getObjectMessages, 1);

  // Leaves a good last outcome, so the driver keeps its document and sends no second message.
  driver.boundDocument().readText("title");  // a successful call
  driver.ensureDocument();
  EXPECT_EQ(desktop.getObjectMessages, 1);

  shown = &second;
  // The empty holder has nothing to do with the driver. The last outcome is shared, so this call
  // is enough to make the driver bind again.
  host::ObjectHolder().readText("title");  // a call on an empty holder
  ASSERT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  driver.ensureDocument();
  EXPECT_EQ(desktop.getObjectMessages, 2);
  // The search began at top, but binding again starts from the rendering window kept since then.
  EXPECT_EQ(driver.boundWindow(), view);  // the kept handle is the rendering window
  EXPECT_TRUE(driver.boundDocument().sameObject(second.holder()));

  shown = &first;
  // The holder is not empty, it merely refers to a dead object. The test makes no call on it, so
  // ensureDocument has to find out by itself.
  second.object()->setAlive(false);  // the page went away
  driver.ensureDocument();
  EXPECT_TRUE(driver.boundDocument().sameObject(first.holder()));
}

TEST(PageDriverEnsureDocument, UnboundDriverSearchesFromTheDesktop) {
  FakeDesktop desktop;
  FakeDocument page;
  PageDriver driver(desktop);
  host::ObjectHolder found;
  // The search binds by itself when nothing is bound; here there is no window to find, so it fails
  // without an error the caller must clear.
  EXPECT_FALSE(driver.findElement("div", found));  // nothing to bind to yet
  host::WindowHandle top = desktop.windows().createWindow(0, "Top");
  host::WindowHandle view = desktop.addRenderingWindow(top, [&] { return page.holder(); });
  page.add("div");
  // The earlier failure is not remembered: the same driver searches the desktop again and binds to
  // the window that has appeared, without a call to bindToWindow.
  EXPECT_TRUE(driver.findElement("div", found));
  EXPECT_EQ(driver.boundWindow(), view);
}

}  // namespace
}  // namespace page
