// The document list over real frames, same-site and cross-site.
#include "browser_page.h"

namespace page::browser_testing {
namespace {

using Frames = BrowserPage;

std::vector<std::string> titles(const ObjectList& documents) {
  std::vector<std::string> result;
  for (const host::ObjectHolder& document : documents) result.push_back(document.readText("title"));
  return result;
}

TEST_F(Frames, PageWithoutFramesListsOnlyItself) {
  ASSERT_TRUE(open("/plain.html"));
  ObjectList documents;
  EXPECT_EQ(driver_->collectDocuments(documents), 1);
  EXPECT_TRUE(documents[0].sameObject(driver_->boundDocument()));
}

TEST_F(Frames, NestedAndCrossSiteFramesComeDepthFirst) {
  // top holds A (same site) and B (other site); A holds A1 (other site).
  ASSERT_TRUE(open("/frames_top.html"));
  ObjectList documents;
  EXPECT_EQ(driver_->collectDocuments(documents), 4);
  EXPECT_EQ(titles(documents), (std::vector<std::string>{"top", "A1", "A", "B"}));
  EXPECT_EQ(documents[3].readText("URL"), fx().url("/frames_b.html", "b.test"));

  ObjectList appended{driver_->boundDocument()};
  EXPECT_EQ(driver_->collectFrameDocuments(driver_->boundDocument(), appended), 4);
  EXPECT_EQ(titles(appended), (std::vector<std::string>{"top", "A1", "A", "B"}));
}

TEST_F(Frames, FrameListAndFrameDocuments) {
  ASSERT_TRUE(open("/frames_top.html"));
  ObjectList frames;
  ASSERT_EQ(driver_->listFrames(driver_->boundDocument(), frames), 2);
  host::ObjectHolder crossSite;
  ASSERT_TRUE(driver_->frameDocument(frames[1], crossSite));  // through the browser service
  EXPECT_EQ(crossSite.readText("title"), "B");
  // A frame element gives its document through "contentDocument".
  ObjectList iframes;
  ASSERT_EQ(driver_->elementsByTagName(driver_->boundDocument(), "iframe", &iframes), 2);
  host::ObjectHolder sameSite;
  ASSERT_TRUE(driver_->frameDocument(iframes[0], sameSite));
  EXPECT_EQ(sameSite.readText("title"), "A");
}

TEST_F(Frames, DocumentElementsFollowTheFramesThePageCanReach) {
  ASSERT_TRUE(open("/frames_top.html"));
  ObjectList list;
  // The top's two iframes and A's own; B and A1 refuse their documents.
  EXPECT_EQ(driver_->collectDocumentElements(driver_->boundDocument(), "iframe", &list), 3);
  int all = driver_->collectDocumentElements(driver_->boundDocument(), "*");
  EXPECT_EQ(driver_->collectDocumentElements(driver_->boundDocument(), ""), all);
  double ownAndA = driver_->boundDocument().readObject("all").readNumber("length") +
                   driver_->boundDocument().readObject("frames").readObject("item", host::Variant(0.0))
                       .readObject("document").readObject("all").readNumber("length");
  EXPECT_EQ(all, static_cast<int>(ownAndA));
}

}  // namespace
}  // namespace page::browser_testing
