/*
 * Drives a simulated web browser control on a virtual clock and checks what a program sees of it
 * through the browser interface, the window registry and the document objects. A page is first
 * given to host.web(), a navigation then starts its load, and runFor carries the clock through the
 * load's steps. The tests hold two views of the same control: the BrowserControl that a program
 * uses, and the SimBrowser that records navigations and can be made to hang.
 */
#include "host/sim/sim_browser.h"

#include <gtest/gtest.h>

#include "host/platform_names.h"
#include "host/sim/sim_host.h"

namespace host::sim {
namespace {

// The browser names the shape box as its container, so its control window becomes a child of the
// frame's window. The parentOf check in the rendering window test relies on this.
WindowForm browserForm() {
  WindowForm form;
  form.name = "W";
  ControlForm frame;
  frame.name = "frame";
  frame.kind = ControlKind::kShapeBox;
  ControlForm browser;
  browser.name = "view";
  browser.kind = ControlKind::kWebBrowser;
  browser.container = "frame";
  form.controls = {frame, browser};
  return form;
}

class SimBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = host.loadWindow(browserForm(), {}, false);
    browser = window->browser("view");
  }
  // Asks the browser for its document on each call instead of keeping one, so a test sees the
  // change from "first" to "second" when it happens.
  std::string bodyOfCurrentDocument() {
    ObjectHolder document;
    browser->browserDocument(document);
    return document.readObject("body").readText("innerHTML");
  }

  // Declared before window, so the host is destroyed after the fixture has let go of its window.
  SimHost host;
  std::shared_ptr<Window> window;
  BrowserControl* browser = nullptr;
};

TEST_F(SimBrowserTest, ReadyStateFollowsThePageStepsAndTheDocumentComesAtTheFirst) {
  // Each step pairs a time in milliseconds after the navigation with the ready state it sets. The
  // first page turns 3 at 100 and 4 (complete) at 250, which the waits of 100 and 150 reach
  // exactly.
  host.web().setPage("http://a/", "first", {{100, 3}, {250, 4}});
  host.web().setPage("http://b/", "second", {{100, 4}});
  browser->browserNavigate("http://a/");
  EXPECT_EQ(browser->browserReadyState(), kReadyStateLoading);
  host.runFor(100);
  EXPECT_EQ(browser->browserReadyState(), 3);
  EXPECT_EQ(bodyOfCurrentDocument(), "first");
  host.runFor(150);
  EXPECT_EQ(browser->browserReadyState(), kReadyStateComplete);

  // A new load drops the old steps; the old document stays until the first one.
  browser->browserNavigate("http://b/");
  // The refresh takes up the second page although that page has not arrived yet, and it is logged
  // as a navigation of its own, which makes three entries in all.
  browser->browserRefresh();
  EXPECT_EQ(browser->browserReadyState(), kReadyStateLoading);
  EXPECT_EQ(bodyOfCurrentDocument(), "first");
  host.runFor(100);
  EXPECT_EQ(bodyOfCurrentDocument(), "second");
  EXPECT_EQ(browser->browserReadyState(), kReadyStateComplete);
  const auto& loads = host.window("W")->simBrowser("view")->navigations();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[2].kind, Navigation::Kind::kRefresh);
  EXPECT_EQ(loads[2].url, "http://b/");
}

TEST_F(SimBrowserTest, RenderingWindowHandsOutTheCurrentDocument) {
  WindowRegistry& registry = host.windows();
  const WindowHandle control = window->controlHandle("view");
  EXPECT_EQ(registry.parentOf(control), window->controlHandle("frame"));
  const WindowHandle rendering = registry.nextChild(control, 0);
  EXPECT_EQ(registry.className(rendering), "Internet Explorer_Server");
  EXPECT_EQ(rendering, browser->renderingWindow());

  const uint32_t getObject = registry.registerMessage("WM_HTML_GETOBJECT");
  intptr_t token = 0;
  // The window answers, so the call succeeds even without a document; only the zero token tells
  // the caller that there is none.
  ASSERT_TRUE(registry.sendMessageTimeout(rendering, getObject, 0, 0, 1000, &token));
  EXPECT_EQ(token, 0);  // nothing loaded yet

  host.web().setPage("http://a/", "page", {{10, 4}});
  browser->browserNavigate("http://a/");
  host.runFor(10);
  ASSERT_TRUE(registry.sendMessageTimeout(rendering, getObject, 0, 0, 1000, &token));
  ObjectHolder document;
  // The token must lead back to the very object that browserDocument hands out, not to an equal
  // copy.
  ASSERT_TRUE(registry.objectFromLresult(token, iid::kHtmlDocument, document));
  ObjectHolder current;
  browser->browserDocument(current);
  EXPECT_TRUE(document.sameObject(current));

  // A hung window gives no answer, so here the call itself fails, unlike the answered call with
  // token 0 above.
  host.window("W")->simBrowser("view")->setHung(true);
  EXPECT_FALSE(registry.sendMessageTimeout(rendering, getObject, 0, 0, 1000, &token));
}

TEST_F(SimBrowserTest, DocumentCollectionsAndLinks) {
  SimPage page;
  // The outer document gets two added elements, the button and the link. The frame has a document
  // of its own, so its div stays out of the outer "all" collection, whose length is 2.
  page.build = [] {
    auto document = SimDocument::create("<p>x</p>");
    document->addElement("button", {{"id", "go"}});
    document->addLink("next >", "http://b/");
    auto frame = SimDocument::create("");
    frame->addElement("div", {{"name", "inner"}});
    document->addFrame(frame);
    return document;
  };
  host.web().setPage("http://a/", page);
  host.web().setPage("http://b/", "b");
  browser->browserNavigate("http://a/");
  host.runFor(100);

  ObjectHolder document;
  browser->browserDocument(document);
  ObjectHolder all = document.readObject("all");
  EXPECT_EQ(all.readNumber("length"), 2);
  // tags narrows the collection first and item then counts within the result, so index 0 is the
  // link although the button was added before it.
  ObjectHolder links = all.readObject("tags", "A");
  EXPECT_EQ(links.readNumber("length"), 1);
  ObjectHolder link = links.readObject("item", 0.0);
  EXPECT_EQ(link.readText("innertext"), "next >");
  EXPECT_EQ(all.invokeObject("namedItem", {"go"}).readText("tagName"), "BUTTON");
  EXPECT_TRUE(all.invokeObject("namedItem", {"missing"}).isEmpty());
  EXPECT_EQ(document.readObject("body").readText("innerText"), "x");

  ObjectHolder frames = document.readObject("frames");
  ASSERT_EQ(frames.readNumber("length"), 1);
  ObjectHolder frameAll = frames.readObject("item", 0.0).readObject("document").readObject("all");
  EXPECT_EQ(frameAll.readObject("item", 0.0).readText("name"), "inner");

  // The click starts a load without the clock moving, and its kind kLink tells it apart from a
  // navigation the program asked for.
  link.invoke("click");
  EXPECT_EQ(browser->browserReadyState(), kReadyStateLoading);
  const auto& loads = host.window("W")->simBrowser("view")->navigations();
  EXPECT_EQ(loads.back().kind, Navigation::Kind::kLink);
  EXPECT_EQ(loads.back().url, "http://b/");
}

TEST_F(SimBrowserTest, DestroyedWindowStopsTheBrowser) {
  host.web().setPage("http://a/", "a", {{100, 4}});
  // Fetched before the window is destroyed, because window->browser finds nothing afterwards. The
  // second navigation through this pointer is neither started nor logged, so the count stays at 1.
  SimBrowser* simulated = host.window("W")->simBrowser("view");
  browser->browserNavigate("http://a/");
  host.destroyWindow(*window);
  EXPECT_EQ(window->browser("view"), nullptr);
  simulated->browserNavigate("http://a/");
  EXPECT_EQ(simulated->navigations().size(), 1u);
  EXPECT_EQ(simulated->browserReadyState(), kReadyStateUninitialized);
  EXPECT_FALSE(host.windows().exists(simulated->renderingWindow()));
}

}  // namespace
}  // namespace host::sim
