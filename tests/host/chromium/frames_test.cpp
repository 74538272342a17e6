// Documents of frames: same-site, cross-site (out of process) and nested,
// reached through the frame browser service.
#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/chromium/remote_object.h"
#include "base/codepage.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/frame_documents.h"

namespace {

using host::ObjectHolder;
using host::Variant;
using test_support::BrowserFixture;
using test_support::documentThroughBrowser;
using test_support::kServiceProvider;
using test_support::kWebBrowser2;
using test_support::kWebBrowserApp;

// Reads through an empty holder give "", so a missing document shows up as a text mismatch in the
// calling test and needs no check here.
std::string bodyText(const ObjectHolder& document) { return document.readObject("body").readText("innerText"); }

// top (a.test) holds: [0] same-site frame, [1] cross-site frame (b.test),
// which holds [0] a frame of its own site and [1] a frame of a.test again.
class Frames : public ::testing::Test {
 protected:
  // Pages are registered once for the suite, on the shared fixture's server. A relative frame
  // address stays on the site of the page that holds it, which puts cross-child.html on b.test.
  // nested.html is given a full address to leave b.test again.
  static void SetUpTestSuite() {
    auto& fx = BrowserFixture::instance();
    // The order of the two iframes is what the tests index by: item 0 is the same-site frame, item
    // 1 the cross-site one. The id "cross" is used to reach the second through its element.
    fx.server().addPage("/frames/top.html", "<title>top</title><body>top<iframe src='/frames/same.html'></iframe>"
                                            "<iframe id=cross src='" +
                                                fx.url("/frames/cross.html", "b.test") + "'></iframe></body>");
    fx.server().addPage("/frames/same.html", "<body>same</body>");
    fx.server().addPage("/frames/cross.html", "<body>cross<iframe src='/frames/cross-child.html'></iframe><iframe src='" +
                                                  fx.url("/frames/nested.html") + "'></iframe></body>");
    fx.server().addPage("/frames/cross-child.html", "<body>cross child</body>");
    fx.server().addPage("/frames/nested.html", "<body>nested</body>");
  }
  // Every test gets a control of its own, so the test that removes the frames cannot affect the
  // others. The title check stops a test early if the top page is not the document held.
  void SetUp() override {
    auto& fx = BrowserFixture::instance();
    control_ = fx.newControl();
    ASSERT_TRUE(fx.navigateAndWait(*control_, fx.url("/frames/top.html")));
    control_->browserDocument(document_);
    ASSERT_EQ(document_.readText("title"), "top");
  }
  // Declared before document_, so the document holder is destroyed first, while its control still
  // exists.
  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
  ObjectHolder document_;
};

TEST_F(Frames, SameSiteFrameGivesItsDocumentBothWays) {
  ObjectHolder frames = document_.readObject("frames");
  ASSERT_EQ(frames.readNumber("length"), 2);
  ObjectHolder same = frames.readObject("item", Variant(0.0));
  EXPECT_EQ(bodyText(same.readObject("document")), "same");
  EXPECT_EQ(bodyText(documentThroughBrowser(same)), "same");
  // A window has no contentDocument; the frame element does.
  EXPECT_TRUE(same.readObject("contentDocument").isEmpty());
  // The same frame reached as an element: all, then tags("iframe"), then item 0. Unlike the window
  // above, the element does answer contentDocument.
  ObjectHolder element = document_.readObject("all").readObject("tags", Variant("iframe")).readObject("item", Variant(0.0));
  EXPECT_EQ(bodyText(element.readObject("contentDocument")), "same");
  // The name is in lower case here and reads contentWindow in the cross-site test. Both must work,
  // so property lookup may not depend on case.
  EXPECT_EQ(bodyText(documentThroughBrowser(element.readObject("contentwindow"))), "same");
}

TEST_F(Frames, CrossSiteFrameRefusesItsDocumentButTheBrowserServiceGivesIt) {
  ObjectHolder cross = document_.readObject("frames").readObject("item", Variant(1.0));
  ASSERT_FALSE(cross.isEmpty());
  EXPECT_TRUE(cross.readObject("document").isEmpty());  // as in any browser
  // The refusal has to leave an error text behind, not just an empty result.
  EXPECT_NE(host::lastErrorText(), "");
  ObjectHolder crossDocument = documentThroughBrowser(cross);
  ASSERT_FALSE(crossDocument.isEmpty());
  // The body also holds two iframes, so only its first five characters are compared.
  EXPECT_EQ(bodyText(crossDocument).substr(0, 5), "cross");
  EXPECT_EQ(crossDocument.readText("URL"), BrowserFixture::instance().url("/frames/cross.html", "b.test"));
  // The cross-site document is a real document of its own process.
  auto* remote = dynamic_cast<host::chromium::RemoteObject*>(crossDocument.get());
  // Fatal, because the session comparison below dereferences this pointer.
  ASSERT_NE(remote, nullptr);
  auto* top = dynamic_cast<host::chromium::RemoteObject*>(document_.get());
  // Different session ids show that the two documents are not driven through one shared session.
  EXPECT_NE(remote->context()->sessionId, top->context()->sessionId);
  // Through the owner element's contentWindow too.
  ObjectHolder element = document_.invokeObject("getElementById", {"cross"});
  // Compares addresses, so it proves that both routes lead to the same page, not that they return
  // the same object.
  EXPECT_EQ(documentThroughBrowser(element.readObject("contentWindow")).readText("URL"), crossDocument.readText("URL"));
}

TEST_F(Frames, NestedFramesBelowACrossSiteFrame) {
  ObjectHolder crossDocument = documentThroughBrowser(document_.readObject("frames").readObject("item", Variant(1.0)));
  ObjectHolder inner = crossDocument.readObject("frames");
  ASSERT_EQ(inner.readNumber("length"), 2);
  EXPECT_EQ(bodyText(documentThroughBrowser(inner.readObject("item", Variant(0.0)))), "cross child");
  EXPECT_EQ(bodyText(documentThroughBrowser(inner.readObject("item", Variant(1.0)))), "nested");
  // The nested a.test frame seen from the top page's own window tree.
  ObjectHolder nestedWindow =
      document_.readObject("frames").readObject("item", Variant(1.0)).readObject("frames").readObject("item", Variant(1.0));
  // The cross-site window refuses its document but still answers frames, so the walk to item 1 and
  // then item 1 needs no b.test document on the way.
  EXPECT_EQ(bodyText(documentThroughBrowser(nestedWindow)), "nested");
  // The top window and a document answer the service too.
  EXPECT_EQ(documentThroughBrowser(document_.readObject("parentWindow")).readText("title"), "top");
  EXPECT_EQ(documentThroughBrowser(document_).readText("title"), "top");
}

TEST_F(Frames, TheServiceAnswersOnlyTheWebBrowserService) {
  ObjectHolder window = document_.readObject("parentWindow");
  ObjectHolder provider;
  ASSERT_TRUE(window.queryInterface(provider, kServiceProvider));
  // A valid interface does not help when the service is unknown: the result is empty and an error
  // text is set. The call below names the right service but no interface, and must come back empty
  // as well.
  EXPECT_TRUE(provider.invokeObject("QueryService", {"{00000000-0000-0000-0000-000000000001}", kWebBrowser2}).isEmpty());
  EXPECT_NE(host::lastErrorText(), "");
  EXPECT_TRUE(provider.invokeObject("QueryService", {kWebBrowserApp}).isEmpty());
  ObjectHolder element = document_.invokeObject("getElementById", {"cross"});
  ObjectHolder none;
  // Windows and documents hand out the provider, a frame element does not. The out holder must
  // stay empty after the refusal.
  EXPECT_FALSE(element.queryInterface(none, kServiceProvider));
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(Frames, ADetachedFrameCountsAsEmpty) {
  ObjectHolder same = documentThroughBrowser(document_.readObject("frames").readObject("item", Variant(0.0)));
  ASSERT_EQ(bodyText(same), "same");
  ObjectHolder cross = documentThroughBrowser(document_.readObject("frames").readObject("item", Variant(1.0)));
  ASSERT_FALSE(cross.isEmpty());
  // querySelectorAll returns a static list, so removing frames inside forEach skips none of them.
  document_.readObject("parentWindow").invoke("execScript", {"document.querySelectorAll('iframe').forEach(f => f.remove())"});
  // The script runs in the page, and the holders turn empty once the removal has been noticed
  // here, hence the wait of up to ten seconds for both the same-site and the cross-site document.
  ASSERT_TRUE(BrowserFixture::instance().waitUntil([&] { return same.isEmpty() && cross.isEmpty(); }, 10000));
  EXPECT_EQ(same.readText("title"), "");
  // The expected message passes through base::ansi, as the error text is compared in that encoding
  // and not in the one of this source file.
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  EXPECT_EQ(cross.readObject("body").readText("innerText"), "");
  EXPECT_EQ(document_.readObject("frames").readNumber("length"), 0);
}

}  // namespace
