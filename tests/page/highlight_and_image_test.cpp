// Highlighting mark-up on a scripted text range, and image copy on an
// in-memory clipboard: the BMP layout, the clipboard put back, pictures.
#include <gtest/gtest.h>

#include "fake_dom.h"
#include "host/picture_object.h"
#include "page/page_driver.h"
#include "toolkit_desktop.h"

namespace page {
namespace {

using host::sim::MemoryObject;
using testing::FakeDocument;
using testing::ToolkitDesktop;

// A text range over the given occurrences: each "FindText" moves onto the
// next one; "pasteHTML" calls are recorded.
struct FakeTextRange {
  std::vector<std::string> occurrences;
  // Never set back, so a range can be searched through once; a test that needs the occurrences
  // again has to build a new one.
  size_t next = 0;
  std::vector<std::string> pasted;
  // Holds the text of the failing search as well, so it ends up one longer than the number of
  // occurrences found.
  std::vector<std::string> searched;
  std::shared_ptr<MemoryObject> range = MemoryObject::create();

  // Both methods capture this, so the range must neither move nor go away while a driver can still
  // call it.
  explicit FakeTextRange(std::vector<std::string> found) : occurrences(std::move(found)) {
    range->method("FindText", [this](std::span<const host::Variant> args) -> host::Result<host::Variant> {
      // A call with more or fewer than one argument is noted as a text that no test expects, so it
      // shows up in the comparison of the searches.
      searched.push_back(args.size() == 1 ? args[0].toText().value_or("?") : "wrong arguments");
      if (next >= occurrences.size()) return host::Variant(false);
      // The occurrence is published in its own spelling, since the driver has to paste back what
      // the page says and not what was searched for.
      range->set("Text", occurrences[next++]);
      return host::Variant(true);
    });
    range->method("pasteHTML", [this](std::span<const host::Variant> args) -> host::Result<host::Variant> {
      pasted.push_back(args.empty() ? "" : args[0].toText().value_or(""));
      return host::Variant();
    });
  }

  // Gives `document` a body whose "createTextRange" hands out this range.
  void serveFrom(FakeDocument& document) {
    // The body is reached through the document, but its method captures this, so the fake range
    // must still exist when the driver asks for a text range.
    auto body = MemoryObject::create();
    body->method("createTextRange", [this](std::span<const host::Variant>) -> host::Result<host::Variant> {
      return host::Variant(host::ObjectHolder(range));
    });
    document.object()->set("body", host::ObjectHolder(body));
  }
};

TEST(HighlightText, WrapsEachOccurrenceInTheExactMarkUp) {
  struct Case {
    std::optional<std::string_view> textColor, backColor;
    std::optional<bool> bold;
    std::string opening, closing;
  };
  // Absent and empty colours both give the defaults, and an absent bold counts as false. Colours
  // are passed without "#", which the driver puts in front: "123456" becomes "#123456". Bold
  // changes the element from font to B, in the opening and the closing tag alike.
  const Case cases[] = {
      {{}, {}, {}, "<font style='COLOR: #ff0000; BACKGROUND-COLOR: #D6F20D'>", "</font>"},
      {"", "", false, "<font style='COLOR: #ff0000; BACKGROUND-COLOR: #D6F20D'>", "</font>"},
      {"00ff00", {}, true, "<B style='COLOR: #00ff00; BACKGROUND-COLOR: #D6F20D'>", "</B>"},
      {{}, "123456", true, "<B style='COLOR: #ff0000; BACKGROUND-COLOR: #123456'>", "</B>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opening);
    ToolkitDesktop desktop;
    FakeDocument document;
    FakeTextRange range({"Word", "WORD", "word"});
    range.serveFrom(document);
    PageDriver driver(desktop);
    driver.bindToWindow(desktop.addRenderingWindow(document.holder()));
    driver.highlightText("word", c.textColor, c.backColor, c.bold);
    // The search is for "word", but "Word" and "WORD" keep their case inside the mark-up.
    EXPECT_EQ(range.pasted, (std::vector<std::string>{c.opening + "Word" + c.closing, c.opening + "WORD" + c.closing,
                                                      c.opening + "word" + c.closing}));
    // Three searches succeed and the fourth, which finds nothing, ends the loop.
    EXPECT_EQ(range.searched, std::vector<std::string>(4, "word"));
    // The fake goes to its next occurrence by itself, so this count is what shows that the driver
    // moves the start of the range once per occurrence.
    EXPECT_EQ(range.range->callCount("MoveStart"), 3);
  }
}

TEST(HighlightText, PageTextPastedBackStaysText) {
  ToolkitDesktop desktop;
  FakeDocument document;
  // The match contains the characters that mean something in HTML. As pasteHTML parses its
  // argument, they have to be escaped or the text would turn into an image element.
  FakeTextRange range({"<img src=x onerror=alert(1)>&"});
  range.serveFrom(document);
  PageDriver driver(desktop);
  driver.bindToWindow(desktop.addRenderingWindow(document.holder()));
  driver.highlightText("<img");
  ASSERT_EQ(range.pasted.size(), 1u);
  // The leading ">" ends the opening tag and "</font>" follows directly, so the escaped text is
  // checked as a whole, with nothing before or after it.
  EXPECT_NE(range.pasted[0].find(">&lt;img src=x onerror=alert(1)&gt;&amp;</font>"), std::string::npos);
}

// A clipboard bitmap of `pixelBytes` bytes of pixels: header, masks, rows.
std::vector<uint8_t> clipboardBitmap(size_t pixelBytes) {
  // 52 is the 40-byte header plus three colour masks of 4 bytes.
  std::vector<uint8_t> dib(52 + pixelBytes);
  // Fields are little-endian: header size 40, width 2, height 3, one plane, 32 bits per pixel.
  const uint8_t header[16] = {40, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 32, 0};  // 2 x 3, 32 bits
  std::copy(std::begin(header), std::end(header), dib.begin());
  dib[16] = 3;  // bit fields
  // A value that would stand out if masks were taken for pixels.
  for (size_t i = 0; i < 12; ++i) dib[40 + i] = 0xEE;  // masks
  // Pixels count up from 1, so a row copied from the wrong offset does not compare equal.
  for (size_t i = 0; i < pixelBytes; ++i) dib[52 + i] = static_cast<uint8_t>(i + 1);
  return dib;
}

uint32_t fieldAt(const std::vector<uint8_t>& bytes, size_t offset) {
  // Little-endian. The top byte is widened to unsigned before the shift, because a byte of 128 or
  // more would otherwise be shifted into the sign bit of an int. The caller must leave four bytes
  // from the offset on.
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// An image whose control range's "Copy" puts `copied` on the clipboard as
// the browser would.
struct CopyPage {
  ToolkitDesktop desktop;
  FakeDocument document;
  std::shared_ptr<MemoryObject> image;
  std::shared_ptr<MemoryObject> range = MemoryObject::create();
  std::vector<uint8_t> copied;
  // Empty until "add" is called with an object; "Copy" depends on it.
  host::ObjectHolder added;
  // Declared last because it is built on the desktop, and so that it is destroyed before the
  // desktop and the page.
  PageDriver driver{desktop};

  explicit CopyPage(std::vector<uint8_t> bitmap) : copied(std::move(bitmap)) {
    image = document.add("img", {{"id", "logo"}, {"document", document.holder()}});
    auto body = MemoryObject::create();
    body->method("createControlRange", [this](std::span<const host::Variant>) -> host::Result<host::Variant> {
      return host::Variant(host::ObjectHolder(range));
    });
    range->method("add", [this](std::span<const host::Variant> args) -> host::Result<host::Variant> {
      // Anything but a single object is ignored and leaves the range empty, so a wrong call shows
      // as a copy that gives nothing.
      if (args.size() == 1 && args[0].type() == host::Variant::Type::kObject) added = args[0].objectValue();
      return host::Variant();
    });
    range->method("execCommand", [this](std::span<const host::Variant> args) -> host::Result<host::Variant> {
      // The order counts: "Copy" before "add" puts nothing on the clipboard. Like a real copy it
      // throws out what was there, so the driver must have saved the old content beforehand.
      if (args.size() == 1 && args[0] == host::Variant("Copy") && !added.isEmpty()) {
        desktop.clipboard_.clear();
        desktop.clipboard_.holdBitmap(copied);
      }
      // True even when nothing was copied, so the result of the command says nothing about the
      // clipboard.
      return host::Variant(true);
    });
    document.object()->set("body", host::ObjectHolder(body));
    driver.bindToWindow(desktop.addRenderingWindow(document.holder()));
  }
};

TEST(ImageCopy, BmpIsTwoBytesLongerThanTheClipboardBitmap) {
  CopyPage page(clipboardBitmap(24));
  page.desktop.clipboard_.holdText("before");
  std::vector<uint8_t> bmp = page.driver.copyImage("id=logo");
  EXPECT_EQ(page.added.get(), page.image.get());
  // The file gains a 14-byte file header and loses the 12 bytes of masks. With 24 bytes of pixels,
  // 76 becomes 78.
  ASSERT_EQ(bmp.size(), page.copied.size() + 2);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(fieldAt(bmp, 2), bmp.size());
  EXPECT_EQ(fieldAt(bmp, 6), 0u);
  // Pixels start right behind the two headers, 14 + 40.
  EXPECT_EQ(fieldAt(bmp, 10), 54u);
  // The first 16 header bytes, from the size to the bits per pixel, are taken over unchanged.
  EXPECT_TRUE(std::equal(bmp.begin() + 14, bmp.begin() + 30, page.copied.begin()));
  // The source says 3 here, which promises masks after the header. As they are dropped, it has to
  // become 0 or a reader would take pixels for masks.
  EXPECT_EQ(fieldAt(bmp, 30), 0u);  // compression
  // The source leaves the image size at 0; the driver fills in the real number of pixel bytes.
  EXPECT_EQ(fieldAt(bmp, 34), 24u);
  EXPECT_TRUE(std::all_of(bmp.begin() + 38, bmp.begin() + 54, [](uint8_t b) { return b == 0; }));
  // The same pixels, at 52 in the clipboard bitmap and at 54 in the file.
  EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), page.copied.begin() + 52));
  // The clipboard holds its text again, and no bitmap.
  EXPECT_EQ(page.desktop.clipboard_.heldText(), "before");
  EXPECT_TRUE(page.desktop.clipboard_.deviceIndependentBitmap().empty());
}

TEST(ImageCopy, BitmapsShorterThanHeaderAndMasksGiveNothing) {
  // 51 is the longest size that must fail, one byte short of header and masks.
  for (size_t size : {0, 1, 40, 51}) {
    std::vector<uint8_t> tooShort = clipboardBitmap(0);
    tooShort.resize(size);
    CopyPage page(tooShort);
    EXPECT_TRUE(page.driver.copyImage("id=logo").empty());
  }
  CopyPage exact(clipboardBitmap(0));
  // With exactly 52 bytes there are no pixels, but the two headers are still written: 52 + 2.
  EXPECT_EQ(exact.driver.copyImage("id=logo").size(), 54u);
}

TEST(ImageCopy, AnEarlierBitmapIsPutBackAsABmpFile) {
  CopyPage page(clipboardBitmap(8));
  std::vector<uint8_t> earlier = clipboardBitmap(2 * 3 * 4);
  page.desktop.clipboard_.holdBitmap(earlier);
  std::vector<uint8_t> bmp = page.driver.copyImage("id=logo");
  // 54 + 8, so the result is the image's bitmap and not the larger one that was on the clipboard
  // before.
  EXPECT_EQ(bmp.size(), 62u);
  // The earlier bitmap comes back converted: it is put on the clipboard as a file of 78 bytes,
  // made from a clipboard bitmap of 76, with its masks gone.
  const std::vector<uint8_t>& restored = page.desktop.clipboard_.bmpFile();
  ASSERT_EQ(restored.size(), earlier.size() + 2);
  EXPECT_TRUE(std::equal(restored.begin() + 54, restored.end(), earlier.begin() + 52));
}

TEST(ImageCopy, AnEmptyClipboardIsLeftEmpty) {
  CopyPage page(clipboardBitmap(8));
  EXPECT_EQ(page.driver.copyImage("id=logo").size(), 62u);
  // The browser's copy did put a bitmap here, so the driver has to remove it even when there is
  // nothing to put back.
  EXPECT_TRUE(page.desktop.clipboard_.deviceIndependentBitmap().empty());
  EXPECT_TRUE(page.desktop.clipboard_.bmpFile().empty());
  EXPECT_TRUE(page.desktop.clipboard_.heldText().empty());
}

TEST(ImageCopy, NoImageFoundLeavesTheClipboardUntouched) {
  CopyPage page(clipboardBitmap(8));
  // Matches the query by id but is no image, so it must be refused before any copying.
  page.document.add("div", {{"id", "notimage"}});
  page.desktop.clipboard_.holdText("kept");
  EXPECT_TRUE(page.driver.copyImage("id=notimage").empty());
  EXPECT_TRUE(page.driver.getImageData("id=missing").empty());
  // Zero uses mean that the image is looked up first and the clipboard is opened after that.
  EXPECT_EQ(page.desktop.clipboard_.uses, 0);
  // Without a browser copy the clipboard is still restored.
  EXPECT_TRUE(page.driver.copyImageElement(host::ObjectHolder()).empty());
  EXPECT_EQ(page.desktop.clipboard_.heldText(), "kept");
}

TEST(PictureObject, HoldsOnlyBmpFilesAndGivesItsBitmapByHandle) {
  CopyPage page(clipboardBitmap(24));
  std::vector<uint8_t> bmp = page.driver.copyImage("id=logo");
  host::ObjectHolder picture;
  ASSERT_TRUE(picture.createPicture(bmp));
  double handle = picture.readNumber("Handle");
  EXPECT_NE(handle, 0);
  EXPECT_EQ(picture.readNumber("Width"), 2);
  EXPECT_EQ(picture.readNumber("Height"), 3);
  const std::vector<uint8_t>* held = host::bitmapOfHandle(picture, handle);
  ASSERT_NE(held, nullptr);
  // The picture keeps the whole file, headers included, and not just the pixels.
  EXPECT_EQ(*held, bmp);
  EXPECT_EQ(host::bitmapOfHandle(picture, handle + 1), nullptr);
  // The bound document is an object too, but no picture, so even a valid handle gives nothing
  // through it.
  EXPECT_EQ(host::bitmapOfHandle(page.driver.boundDocument(), handle), nullptr);

  // No bytes at all, the signature alone, and 53 bytes, one short of the two headers.
  std::vector<std::vector<uint8_t>> bad = {{}, {'B', 'M'}, std::vector<uint8_t>(bmp.begin(), bmp.begin() + 53)};
  // Works on a fresh copy of the good file, so the changes do not add up from one bad file to the
  // next.
  auto withField = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> copy = bmp;
    for (int i = 0; i < 4; ++i) copy[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return copy;
  };
  bad.push_back(withField(0, 0x4D42 ^ 0x2020));  // "bm"
  bad.push_back(withField(18, 0));               // width 0
  bad.push_back(withField(22, 0));               // height 0
  bad.push_back(withField(10, 1000));            // pixels beyond the file
  bad.push_back(withField(14, 12));              // header too small
  for (const auto& bytes : bad) {
    EXPECT_FALSE(picture.createPicture(bytes));
    // A failed creation also drops what the holder had: in the first round that is the good
    // picture made above.
    EXPECT_TRUE(picture.isEmpty());
  }
}

}  // namespace
}  // namespace page
