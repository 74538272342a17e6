// The toolkit operations on real pages in headless Chromium: what only a real
// page shows (scripts, text ranges, the clipboard copy, clicks, frames).
#include <algorithm>
#include <functional>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "host/chromium/image_copy.h"
#include "base/codepage.h"
#include "base/html_escape.h"
#include "page/page_driver.h"
#include "tests/support/browser_fixture.h"

namespace page {
namespace {

using host::ObjectHolder;
using test_support::BrowserFixture;

// A 24-bit BMP of 3 x 2 pixels, rows bottom-up: (x, y) has red 10x+1,
// green 20y+2, blue 3.
std::string smallBmp() {
  // A 14-byte file header and a 40-byte info header make 54. BMP rows are padded to a multiple of
  // four bytes, so 3 pixels of 3 bytes take 12 and not 9, and the file has 78 bytes.
  std::string file(54 + 2 * 12, '\0');
  // BMP fields are little-endian: 78 at offset 2 is stored as the bytes 78, 0, 0, 0.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 3);
  put32(22, 2);
  file[26] = 1, file[28] = 24;
  for (int row = 0; row < 2; ++row) {
    int y = 1 - row;  // bottom-up
    for (int x = 0; x < 3; ++x) {
      // For example row 0 holds y = 1, so its last pixel, x = 2, starts at 54 + 0 + 6 = 60 and
      // gets blue 3, green 22, red 21. The three padding bytes of each row stay 0.
      size_t at = 54 + static_cast<size_t>(row) * 12 + static_cast<size_t>(x) * 3;
      file[at] = 3, file[at + 1] = static_cast<char>(20 * y + 2), file[at + 2] = static_cast<char>(10 * x + 1);
    }
  }
  return file;
}

// Reads a little-endian 32-bit field, the reverse of put32. The caller must make sure that offset
// + 3 lies inside the vector. The top byte is made unsigned before the shift, because 128 or more
// shifted by 24 does not fit an int.
uint32_t fieldAt(const std::vector<uint8_t>& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Each test gets a new control showing toolkit.html and a driver of its own. The browser, the
// server and the clipboard are shared by all the tests, so a test that depends on the clipboard's
// content sets or clears it first.
class ToolkitOnChromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BrowserFixture& fx = BrowserFixture::instance();
    // toolkit.html, framed.html (a frame of the other site), inner.html, replacement.html
    ASSERT_TRUE(fx.servePages(PAGE_BROWSER_TEST_PAGES)) << PAGE_BROWSER_TEST_PAGES;
    fx.server().addPage("/logo.bmp", test_support::Page(smallBmp(), "image/bmp"));
    // Done once, since browser and desktop last for the whole suite. It ties image copies in the
    // browser to the desktop's clipboard, where the image tests below look for them.
    host::chromium::installImageCopy(fx.browser(), fx.desktop().clipboard());
  }

  void SetUp() override {
    control_ = fx().newControl();
    open("/toolkit.html");
  }

  // A failed ASSERT here leaves only this function. From SetUp that still keeps the test body from
  // running, but a test that calls open() itself goes on after the failure.
  void open(const std::string& path) {
    ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url(path)));
    ASSERT_TRUE(driver_.bindToWindow(fx().lastControlWindow()));
  }

  static BrowserFixture& fx() { return BrowserFixture::instance(); }
  // Asks the bound document directly, so it sees the page as it is now and not the driver's cached
  // candidate lists. It does not look into frames, and an id that is not there gives an empty
  // holder.
  ObjectHolder element(const char* id) { return driver_.boundDocument().invokeObject("getElementById", {id}); }
  std::string evaluate(std::string_view expression) { return driver_.evaluateScript(expression); }

  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
  PageDriver driver_{fx().desktop()};
};

TEST_F(ToolkitOnChromium, EvaluateScriptReturnsTheValueAndLeavesNoResultArea) {
  ObjectHolder scriptWindow;
  // The driver keeps hold of this variable: the holder is still empty here and is filled by the
  // evaluate() call that follows. It has to live as long as scripts are evaluated.
  driver_.setScriptWindow(scriptWindow);
  EXPECT_EQ(evaluate("1+1"), "2");
  EXPECT_FALSE(scriptWindow.isEmpty());
  EXPECT_EQ(scriptWindow.readText("document"), "[object HTMLDocument]");
  EXPECT_EQ(evaluate("''"), "");
  EXPECT_EQ(evaluate("document.title"), "Toolkit page");
  EXPECT_EQ(evaluate(base::ansi("'中文'")), base::ansi("中文"));
  // An exception and a syntax error give "" just as the empty string does, so the result alone
  // does not tell a failure from an empty value.
  EXPECT_EQ(evaluate("noSuchFunction()"), "");
  EXPECT_EQ(evaluate("1+"), "");  // a syntax error
  // The result area is gone after every call, and it brought no other
  // element along (a second body would stand as the document's body).
  EXPECT_TRUE(element("resultjs").isEmpty());
  ObjectHolder document = driver_.boundDocument();
  // The two children are head and body; a leftover result area or a second body would make it
  // more.
  EXPECT_EQ(document.readObject("documentElement").readObject("children").readNumber("length"), 2);
  EXPECT_FALSE(element("outer").isEmpty());
  EXPECT_EQ(document.readObject("body").readObject("firstElementChild").readText("id"), "outer");

  // Without a body there is nowhere to place the result area.
  document.readObject("documentElement").invoke("removeChild", {document.readObject("body")});
  EXPECT_EQ(evaluate("1+1"), "");
}

TEST_F(ToolkitOnChromium, ScriptsRunInThePageAndOnlyJavaScriptIsAvailable) {
  driver_.executeScript("var ran = 'yes'; let declared = 'global';");
  // Both names are visible to a later script only if the first one ran at global level. Wrapped in
  // a function, "ran" and "declared" would have been local to it.
  EXPECT_EQ(evaluate("ran + declared"), "yesglobal");
  driver_.executeScript("ran = 'vb'", "VBScript");  // not available: nothing runs
  EXPECT_EQ(evaluate("ran"), "yes");
  // The language name is compared with its case: "VBScript" is refused above, while "vbscript" is
  // not recognised as that language and the text runs as JavaScript.
  driver_.executeScript("ran = 'lower case'", "vbscript");
  EXPECT_EQ(evaluate("ran"), "lower case");
  driver_.executeScript("throw new Error('fails quietly')");
  EXPECT_EQ(evaluate("ran"), "lower case");
}

TEST_F(ToolkitOnChromium, SuppressedDialogsReturnAtOnce) {
  // Unsuppressed, the host answers the dialogs (confirm accepted).
  EXPECT_EQ(evaluate("String(confirm('sure?'))"), "true");
  driver_.suppressDialogs();
  // The replaced functions return undefined, so a page that tests the result of confirm now takes
  // the "no" branch, where the host's answer above was true.
  EXPECT_EQ(evaluate("String(confirm('sure?')) + String(prompt('name', 'x')) + String(alert('hi'))"),
            "undefinedundefinedundefined");
}

TEST_F(ToolkitOnChromium, FireEventRunsTheHandlerAndIsFalseWhenTheEventWasCancelled) {
  EXPECT_TRUE(driver_.fireEvent(element("target"), "onclick"));
  EXPECT_EQ(evaluate("window.clicked"), "1");
  // "return false" in the handler, and preventDefault in a listener.
  EXPECT_FALSE(driver_.fireEvent(element("refuses"), "onclick"));
  EXPECT_EQ(evaluate("window.refused"), "1");
  // The hash would have changed had the cancelled click gone on to its default action of following
  // the link.
  EXPECT_EQ(evaluate("location.hash"), "");
  EXPECT_FALSE(driver_.fireEvent(element("prevents"), "onclick"));
  // The same element, but its listener cancels clicks only, so the result belongs to the single
  // event and not to the element.
  EXPECT_TRUE(driver_.fireEvent(element("prevents"), "onmouseover"));
}

TEST_F(ToolkitOnChromium, HideScrollBarsAddsOneStyleSheetPerCall) {
  // Counted relative to the start, because the page may have style sheets of its own.
  int before = std::stoi(evaluate("document.styleSheets.length"));
  driver_.hideScrollBars();
  driver_.hideScrollBars();
  EXPECT_EQ(std::stoi(evaluate("document.styleSheets.length")), before + 2);
  EXPECT_EQ(evaluate("getComputedStyle(document.documentElement).overflow"), "hidden");
}

TEST_F(ToolkitOnChromium, ClickAtElementLandsOnTheElement) {
  ObjectHolder button = element("target");
  EXPECT_EQ(driver_.absoluteLeft(button), 140);
  EXPECT_EQ(driver_.absoluteTop(button), 60);
  driver_.clickAtElement(button);
  EXPECT_EQ(evaluate("window.clicked"), "1");
  // The page counts its clicks, so going from 1 to 2 shows that the query form clicks exactly
  // once.
  EXPECT_TRUE(driver_.clickAtQuery("id=target", ""));
  EXPECT_EQ(evaluate("window.clicked"), "2");
  EXPECT_FALSE(driver_.clickAtQuery("id=nothing", ""));

  // The button starts at (140, 60), so this point lies 5 pixels inside it both ways.
  EXPECT_EQ(driver_.elementAtPoint(145, 65).readText("id"), "target");
  EXPECT_TRUE(driver_.elementAtPoint(-10, -10).isEmpty());
}

TEST_F(ToolkitOnChromium, FormControlsOnARealSelectAndCheckBox) {
  ObjectHolder select;
  ASSERT_TRUE(driver_.findSelect("id=fruit", select));
  EXPECT_EQ(driver_.getOptionCount(select), 3);
  EXPECT_EQ(driver_.getOptionText(select, "2"), "pear");
  EXPECT_EQ(driver_.getOptionValue(select, "02"), "02");  // a text, not the position
  // The option that key "2" names above has index 1 here: indexes count from 0, as they do in
  // setSelectedIndex, where 2 is the last of the three options.
  EXPECT_EQ(driver_.findOptionByText(select, "pear"), 1);
  EXPECT_TRUE(driver_.setSelectedIndex(select, 2));
  EXPECT_EQ(driver_.getSelectedIndex(select), 2);
  EXPECT_TRUE(driver_.setOptionText(select, "1", "plum"));
  EXPECT_EQ(driver_.getOptionText(select, "1"), "plum");
  // The key "0" names no option, and a write to a missing option reports false.
  EXPECT_FALSE(driver_.setOptionValue(select, "0", "x"));
  // rfind with position 0 tests for a prefix: the mark-up includes the select's own tag and not
  // just its options.
  EXPECT_EQ(driver_.getSelectHtml(select).rfind("<select id=\"fruit\">", 0), 0u);
  EXPECT_NE(driver_.getSelectText(select).find("pear"), std::string::npos);

  EXPECT_TRUE(driver_.setInputChecked("id=agree", true));
  EXPECT_TRUE(driver_.getInputChecked("id=agree"));
  EXPECT_EQ(evaluate("document.getElementById('agree').checked"), "true");
}

TEST_F(ToolkitOnChromium, TableCellsTextStaysLiteralAndHtmlIsParsed) {
  ObjectHolder table;
  ASSERT_TRUE(driver_.findTable("id=grid", table));
  EXPECT_EQ(driver_.getTableRowCount(table), 3);
  EXPECT_EQ(driver_.getTableColumnCount(table), 5);
  ObjectHolder empty;
  ASSERT_TRUE(driver_.findTable("id=empty", empty));
  // The same 1 comes back for a table whose page is gone, so a column count of 1 does not prove
  // that there is a cell.
  EXPECT_EQ(driver_.getTableColumnCount(empty), 1);
  // The id exists on this page but belongs to an element that is no table.
  EXPECT_FALSE(driver_.findTable("id=words", empty));

  EXPECT_EQ(driver_.getTableCellText(table, 2, 5), "5");
  EXPECT_TRUE(driver_.setTableCellText(table, 1, 1, "<b>bold?</b>"));
  EXPECT_EQ(driver_.getTableCellText(table, 1, 1), "<b>bold?</b>");
  EXPECT_EQ(driver_.getTableCellHtml(table, 1, 1), "&lt;b&gt;bold?&lt;/b&gt;");
  EXPECT_TRUE(driver_.setTableCellHtml(table, 1, 2, "<i>it</i>"));
  EXPECT_EQ(driver_.getTableCellText(table, 1, 2), "it");
  // Rows and cells count from 1. The table has 3 rows and 5 columns, so row 4 here and column 6
  // below are the first ones past its end: a read gives "" and a write false.
  EXPECT_EQ(driver_.getTableCellText(table, 4, 1), "");
  EXPECT_FALSE(driver_.setTableCellText(table, 1, 6, "x"));
}

TEST_F(ToolkitOnChromium, HighlightWrapsEveryOccurrenceInThePagesOwnSpelling) {
  driver_.highlightText("apple");
  std::string html = element("words").readText("innerHTML");
  const std::string open = "<font style=\"COLOR: #ff0000; BACKGROUND-COLOR: #D6F20D\">";
  // The search ignores case, but each wrapper holds the text as the page spells it. The last one
  // sits inside the existing <b>, whose structure is kept.
  EXPECT_EQ(html, "An " + open + "apple</font>, an " + open + "Apple</font> and <b>" + open + "APPLE</font></b>pie.");
  EXPECT_EQ(evaluate("apple"), "apple in a script");  // script text is no page text
  EXPECT_EQ(evaluate("document.scripts[0].text"), "var apple = \"apple in a script\";");

  // The empty first colour falls back to the default ff0000, the second replaces the background,
  // and the last argument selects <b> as the wrapping element in place of <font>.
  driver_.highlightText("pie", "", "00ff00", true);
  EXPECT_NE(element("words").readText("innerHTML").find("<b style=\"COLOR: #ff0000; BACKGROUND-COLOR: #00ff00\">pie</b>"),
            std::string::npos);
}

TEST_F(ToolkitOnChromium, HighlightFindsOccurrencesSideBySideAndAcrossElements) {
  element("words").writeProperty("innerHTML", host::Variant("aaa <i>b</i>c bc"));
  driver_.highlightText("a");
  driver_.highlightText("BC", "1", "2");
  std::string html = element("words").readText("innerHTML");
  // That makes 12 tags. Each occurrence adds one opening and one closing tag, also the "bc" that
  // begins inside the <i>, so a match across elements is wrapped once and not piece by piece.
  EXPECT_EQ(std::count(html.begin(), html.end(), '<') , 2 * 3 + 2 * 2 + 2);  // three a, two bc, the i
  EXPECT_EQ(element("words").readText("innerText"), "aaa bc bc");
}

TEST_F(ToolkitOnChromium, HighlightInOneCallMarksWhatTheRangeMembersMarkOneByOne) {
  const host::Variant markup("aaa <i>b</i>c bc<script>var x = 'bc';</script> BC<b>b</b><b>c</b> &lt;bc&gt; end");
  const std::string opening = "<font style='COLOR: #1; BACKGROUND-COLOR: #2'>";
  ObjectHolder words = element("words");
  ASSERT_TRUE(words.writeProperty("innerHTML", markup));
  ObjectHolder range = driver_.boundDocument().readObject("body").invokeObject("createTextRange");
  int found = 0;
  // The limit of 20 ends the loop if the range should stop advancing and find the text it has just
  // pasted again and again. The count check after the loop then fails.
  while (range.invokeBool("FindText", host::Variant("bc")) && found < 20) {
    ++found;
    std::string occurrence = range.readText("Text");
    EXPECT_EQ(occurrence.size(), 2u);
    range.invoke("pasteHTML", {opening + occurrence + "</font>"});
    // Moves the start of the range onwards, so that the next FindText searches what follows this
    // occurrence.
    range.invoke("MoveStart", {"character", 1});
  }
  EXPECT_EQ(found, 5);  // across <i>, beside others, in capitals, across two <b>, between escapes
  std::string oneByOne = words.readText("innerHTML");

  // The first pass changed the element, so the same mark-up is written again to give both ways the
  // same starting point.
  ASSERT_TRUE(words.writeProperty("innerHTML", markup));
  driver_.highlightText("bc", "1", "2");
  EXPECT_EQ(words.readText("innerHTML"), oneByOne);
  EXPECT_NE(oneByOne.find("<script>var x = 'bc';</script>"), std::string::npos);  // script text is no page text
}

TEST_F(ToolkitOnChromium, PasteAroundEachMatchesTheMemberLoopForAnyMarkAndText) {
  // The page's text (set as text, so that a carriage return stays one), the
  // word, and the mark-up around each occurrence: a plain element, others
  // that parsing would not give back as one element around the text, an
  // occurrence holding what parsing changes, a word that overlaps itself,
  // and text across a comment.
  struct Case {
    const char* text;  // as a script's string literal
    const char* word;
    const char* opening;
    const char* closing;
  };
  const Case cases[] = {
      {"one Two two", "two", "<span class='m'>", "</span>"},
      {"one two", "two", "<div>", "</div>"},
      {"one two", "two", "<b title='", "'>"},
      {"one two", "two", "<i>", "</i><b>"},
      {"a\\rb a\\rb", "a\rb", "<b>", "</b>"},
      {"aaaaa", "aa", "<b>", "</b>"},
  };
  ObjectHolder words = element("words");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " in " + c.opening);
    const std::string word = base::ansi(c.word);
    std::string setUp = "var w = document.getElementById('words'); w.textContent = '" + base::ansi(c.text) +
                        "'; w.appendChild(document.createComment('c')); w.appendChild(document.createTextNode(' end'))";
    std::string expected;
    for (int pass = 0; pass < 2; ++pass) {
      driver_.executeScript(setUp);
      ObjectHolder range = words.invokeObject("createTextRange");
      if (pass == 0) {
        for (int found = 0; found < 20 && range.invokeBool("FindText", host::Variant(word)); ++found) {
          range.invoke("pasteHTML", {c.opening + base::htmlEscape(range.readText("Text")) + c.closing});
          range.invoke("MoveStart", {"character", 1});
        }
        expected = words.readText("innerHTML");
      } else {
        EXPECT_TRUE(range.invokeVariant("pasteAroundEach", {word, c.opening, c.closing}).toBool().value_or(false));
        EXPECT_EQ(words.readText("innerHTML"), expected);
      }
    }
    EXPECT_GE(std::count(expected.begin(), expected.end(), '<'), 2);  // the comment and a mark at least
  }

  // Letter case is folded unit by unit: a capital sigma is a sigma wherever
  // it stands in its word, never a final one.
  words.writeProperty("innerHTML", host::Variant(base::ansi("ΣΑΣ σας")));
  driver_.highlightText(base::ansi("σας"), "1", "2");
  EXPECT_EQ(words.readText("innerHTML"), base::ansi("ΣΑΣ <font style=\"COLOR: #1; BACKGROUND-COLOR: #2\">σας</font>"));
}

TEST_F(ToolkitOnChromium, HighlightBuildsTheNodesTheMemberLoopBuildsOnRandomPages) {
  // Every node as the page holds it, empty texts included, which mark-up
  // would not show.
  const std::string nodes =
      "(function walk(n) { return n.nodeType === 3 ? '[' + n.data + ']' : n.nodeType !== 1 ? '#' :"
      " '<' + n.nodeName + (n.getAttribute('style') || '') + '>' +"
      " Array.prototype.map.call(n.childNodes, walk).join('') + '</>'; })(document.getElementById('words'))";
  // Hidden text (a script that holds an element as well, an SVG style),
  // letters that fold only one unit at a time (sigma, dotted I, a capital
  // outside the first plane) and a word that overlaps itself.
  const char* pieces[] = {"ab", "a", "b", "A", "B", "ba", " ", "<i>", "</i>", "<b>b</b>", "<u>a</u>",
                          "<script>ab</script>", "&lt;ab&gt;", "aB", "<svg><style>ab</style></svg>",
                          "<noscript>a</noscript>", "Σ", "σ", "ς", "İ", "i", "😀", "𐐀", "𐐨"};
  const char* words[] = {"ab", "a", "aba", "b a", "σ", "i", "𐐨"};
  const std::string hideAnElement =
      "var s = document.querySelector('#words script');"
      "if (s) s.appendChild(document.createElement('u')).textContent = 'ab'";
  std::mt19937 random(26);
  std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1), count(1, 24);
  ObjectHolder words_ = element("words");
  for (int page = 0; page < 42; ++page) {
    std::string markup;
    for (size_t n = count(random); n > 0; --n) markup += pieces[piece(random)];
    const std::string word = base::ansi(words[page % std::size(words)]);
    SCOPED_TRACE(word + " in " + markup);
    std::string expected;
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(words_.writeProperty("innerHTML", host::Variant(base::ansi(markup))));
      driver_.executeScript(hideAnElement);
      if (pass == 0) {
        ObjectHolder range = driver_.boundDocument().readObject("body").invokeObject("createTextRange");
        for (int found = 0; found < 100 && range.invokeBool("FindText", host::Variant(word)); ++found) {
          range.invoke("pasteHTML", {"<font style='c'>" + base::htmlEscape(range.readText("Text")) + "</font>"});
          range.invoke("MoveStart", {"character", 1});
        }
        expected = evaluate(nodes);
      } else {
        driver_.highlightText(word, "1", "2");
        std::string marked = evaluate(nodes);
        // The member loop above pasted style='c'.
        for (size_t at = marked.find("COLOR: #1; BACKGROUND-COLOR: #2"); at != std::string::npos;
             at = marked.find("COLOR: #1; BACKGROUND-COLOR: #2", at))
          marked.replace(at, 31, "c");
        EXPECT_EQ(marked, expected);
      }
    }
  }
}

TEST_F(ToolkitOnChromium, ImageCopyGivesTheBitmapAndPutsTheTextBack) {
  auto& clipboard = fx().desktop().clipboard();
  clipboard.setText("earlier text");
  std::vector<uint8_t> bmp = driver_.copyImage("id=logo");
  // Four bytes a pixel need no row padding, which makes 78. The served 24-bit file has the same
  // size, so only the pixel checks below show that the format changed.
  ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);  // its own 3 x 2 pixels, not the 30 x 20 shown
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(fieldAt(bmp, 2), bmp.size());
  EXPECT_EQ(fieldAt(bmp, 10), 54u);
  EXPECT_EQ(fieldAt(bmp, 18), 3u);
  EXPECT_EQ(fieldAt(bmp, 22), 2u);
  // The compression field: 0 means plain, uncompressed pixels.
  EXPECT_EQ(fieldAt(bmp, 30), 0u);
  // Bottom-up rows of blue, green, red, alpha: the first row is y = 1.
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      size_t at = 54 + static_cast<size_t>(row * 3 + x) * 4;
      EXPECT_EQ(bmp[at], 3);
      EXPECT_EQ(bmp[at + 1], 20 * (1 - row) + 2);
      EXPECT_EQ(bmp[at + 2], 10 * x + 1);
    }
  }
  EXPECT_EQ(clipboard.text(), "earlier text");
  // The copy goes through the clipboard, so the bitmap must be gone again once the text is back.
  EXPECT_TRUE(clipboard.deviceIndependentBitmap().empty());

  // The clipboard bitmap the BMP came from is two bytes shorter.
  ObjectHolder image = element("logo");
  ObjectHolder range = image.readObject("document").readObject("body").invokeObject("createControlRange");
  range.invoke("add", {image});
  range.invoke("execCommand", {"Copy"});
  // The BMP has 78 bytes, 64 of them after its 14-byte file header. The clipboard bitmap carries
  // no file header, yet at 76 bytes it is 12 longer than those 64, so the driver cannot simply put
  // a header in front of it.
  EXPECT_EQ(clipboard.deviceIndependentBitmap().size() + 2, bmp.size());
}

TEST_F(ToolkitOnChromium, ImageCopyOfAnotherSitesImageComesFromTheResourceCache) {
  auto& clipboard = fx().desktop().clipboard();
  // Starts from an empty clipboard, the counterpart of the test above: with no earlier text to put
  // back, nothing at all may remain after the copies.
  clipboard.clear();
  ASSERT_TRUE(fx().waitUntil([&] { return evaluate("document.getElementById('remote').complete") == "true"; }));
  std::vector<uint8_t> remote = driver_.copyImage("id=remote");
  std::vector<uint8_t> local = driver_.copyImage("id=logo");
  ASSERT_EQ(remote.size(), 54u + 3 * 2 * 4);
  EXPECT_EQ(remote, local);
  EXPECT_TRUE(clipboard.deviceIndependentBitmap().empty());
  EXPECT_TRUE(clipboard.text().empty());
  EXPECT_TRUE(driver_.copyImage("id=words").empty());  // no image of that id
}

TEST_F(ToolkitOnChromium, DocumentPropertiesScrollingAndWrites) {
  EXPECT_EQ(driver_.getTitle(), "Toolkit page");
  EXPECT_EQ(driver_.getDomain(), "a.test");
  EXPECT_EQ(driver_.getLocation(), fx().url("/toolkit.html"));
  EXPECT_EQ(driver_.getCharset(), "UTF-8");
  driver_.setCookie("flavour=plain");
  EXPECT_NE(driver_.getCookie().find("flavour=plain"), std::string::npos);
  EXPECT_EQ(driver_.getBodyCount(), 1);
  // Documents count from 1, and the first is the page itself.
  EXPECT_EQ(driver_.getDocumentHtml(1), driver_.getPageHtml());
  EXPECT_NE(driver_.getPageText().find("An apple"), std::string::npos);

  driver_.scrollBy(200);
  EXPECT_EQ(driver_.verticalScrollPosition(), 200);
  // The page has only one body, and this call with 2 leaves the position at 200 where a second
  // scroll of the page would give 400.
  driver_.scrollBy(200, 2);
  EXPECT_EQ(driver_.verticalScrollPosition(), 200);
  // A click still goes to the unscrolled offsets position.
  EXPECT_EQ(driver_.verticalScrollPosition(0), 0);
  int height = 0, width = 0;
  driver_.getScrollSize(height, width);
  EXPECT_GT(height, 3000);
  EXPECT_GT(width, 0);

  EXPECT_TRUE(driver_.setBodyHtml(1, "<p id='fresh'>fresh</p>"));
  // The mark-up comes back as the browser writes it, with double quotes round the attribute, and
  // not as it was passed in.
  EXPECT_EQ(driver_.getBodyHtml(1), "<p id=\"fresh\">fresh</p>");
  EXPECT_FALSE(driver_.setBodyHtml(2, "x"));
  EXPECT_EQ(driver_.getBodyHtml(0), "");
}

TEST_F(ToolkitOnChromium, WriteDocumentWritesIntoTheBoundDocument) {
  // Written after the load, the text replaces the page in the same document.
  driver_.writeDocument(base::ansi("<p id='written'>写入的文字</p>"));
  EXPECT_EQ(element("written").readText("innerText"), base::ansi("写入的文字"));
  EXPECT_TRUE(element("outer").isEmpty());
}

TEST_F(ToolkitOnChromium, WaitForTextSeesAFrameOfAnotherSite) {
  open("/framed.html");
  ASSERT_TRUE(fx().waitUntil([&] { return driver_.getBodyCount() >= 2; }));
  EXPECT_TRUE(driver_.waitForText("Only In The Frame", 5000));
  // The comparison respects case, unlike highlightText, so this call fails for text that differs
  // only in its capitals.
  EXPECT_FALSE(driver_.waitForText("only in the frame", 700));
  // The word is on this page, as a later test finds it there with a limit of 1000. A limit of 0
  // therefore fails even for text that is present.
  EXPECT_FALSE(driver_.waitForText("outside", 0));
  EXPECT_TRUE(driver_.waitForText("", 100));
  EXPECT_TRUE(driver_.waitForDocumentComplete());
  // The page and its one frame are documents 1 and 2, so 3 is past the end.
  EXPECT_EQ(driver_.getDocumentHtml(3), "");
  EXPECT_NE(driver_.getDocumentHtml(2).find("Only In The Frame"), std::string::npos);
}

TEST_F(ToolkitOnChromium, HoldersOfAPageThatIsGoneGiveFailureValues) {
  ObjectHolder table, select, image = element("logo"), button = element("target");
  ASSERT_TRUE(driver_.findTable("id=grid", table));
  ASSERT_TRUE(driver_.findSelect("id=fruit", select));
  open("/framed.html");
  EXPECT_EQ(driver_.getTableRowCount(table), 0);
  // The failure value is 1 here, unlike the 0 for rows and options.
  EXPECT_EQ(driver_.getTableColumnCount(table), 1);
  EXPECT_EQ(driver_.getTableCellText(table, 1, 1), "");
  EXPECT_FALSE(driver_.setTableCellText(table, 1, 1, "x"));
  EXPECT_EQ(driver_.getOptionCount(select), 0);
  EXPECT_EQ(driver_.getOptionText(select, "1"), "");
  EXPECT_FALSE(driver_.setSelectedIndex(select, 1));
  EXPECT_EQ(driver_.absoluteLeft(button), 0);
  EXPECT_FALSE(driver_.fireEvent(button, "onclick"));
  auto& clipboard = fx().desktop().clipboard();
  clipboard.setText("kept");
  EXPECT_TRUE(driver_.copyImageElement(image).empty());
  // The failed copy must not cost the user the text that was on the clipboard.
  EXPECT_EQ(clipboard.text(), "kept");
  // The driver itself goes on with the page that is there now.
  EXPECT_TRUE(driver_.waitForText("outside", 1000));
}

TEST_F(ToolkitOnChromium, NavigateLeavesTheLoadToTheCaller) {
  std::string target = fx().url("/framed.html");
  driver_.navigate(target);
  ASSERT_TRUE(fx().waitUntil([&] {
    ObjectHolder document;
    control_->browserDocument(document);
    // Both conditions are needed. The old page is complete too, so the ready state alone could end
    // the wait before the navigation has begun, and the location alone could end it before the new
    // page has loaded.
    return document.readText("location") == target && control_->browserReadyState() == host::kReadyStateComplete;
  }));
  // navigate() neither waits nor binds, so the driver has to be bound to the new document before
  // it is asked about it.
  ASSERT_TRUE(driver_.bindToWindow(fx().lastControlWindow()));
  EXPECT_TRUE(driver_.waitForDocumentComplete(1000));
  EXPECT_EQ(driver_.getLocation(), target);
}

TEST_F(ToolkitOnChromium, WaitsSeeThePageThatReplacedTheBoundDocument) {
  // Each wait starts only after the new page has loaded, so the document the
  // driver was bound to is gone by then: the waits must bind the window's
  // current document, not give up on the dead one.
  const std::pair<const char*, std::function<bool()>> waits[] = {
      {"waitForText", [&] { return driver_.waitForText("The replacement page", 8000); }},
      {"waitForDocumentComplete", [&] { return driver_.waitForDocumentComplete(8000); }},
  };
  const std::string target = fx().url("/replacement.html");
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    // Each wait needs a fresh start, because the one before it left the driver bound to the
    // replacement page.
    open("/toolkit.html");
    driver_.navigate(target);
    ASSERT_TRUE(fx().waitUntil([&] {
      ObjectHolder document;
      control_->browserDocument(document);
      return document.readText("location") == target && control_->browserReadyState() == host::kReadyStateComplete;
    }));
    ASSERT_TRUE(driver_.boundDocument().isEmpty());  // the old page is gone
    EXPECT_TRUE(wait());
    // Reading the new address through the driver shows that the wait itself bound the current
    // document, since nothing else here binds after the navigation.
    EXPECT_EQ(driver_.getLocation(), target);
  }
}

}  // namespace
}  // namespace page
