// Pages in many languages read whole: texts whose characters take more bytes
// in the code page than in UTF-8 (Latin letters of European languages, Hangul)
// followed by ASCII, in every length up to well past the conversion's room,
// read one element at a time and as one body longer than a single answer.
#include <string>

#include "base/codepage.h"
#include "browser_page.h"

namespace page::browser_testing {
namespace {

using Languages = BrowserPage;

// Words of the languages the real pages were in: four bytes a letter for
// most of their non-ASCII letters in GB18030, and an emoji beyond the BMP.
const char* const kWords[] = {"한국어 문서", "Größenänderung", "blåbærgrød", "señalización", "Ærø", "😀ß"};

TEST_F(Languages, TextsThatGrowInTheCodePageAreReadWhole) {
  std::string body;
  int paragraphs = 0;
  for (const char* word : kWords)
    for (int count = 1; count <= 24; ++count)
      for (int tail = 0; tail <= 24; tail += 3) {
        std::string text;
        for (int i = 0; i < count; ++i) text += word;
        text += std::string(static_cast<size_t>(tail), 'x');
        body += "<p id=\"t" + std::to_string(paragraphs++) + "\">" + text + "</p>";
      }
  fx().server().addPage("/languages.html",
                        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>");
  ASSERT_TRUE(open("/languages.html"));

  // The body has more characters than a text that travels in the answer
  // itself (128 Ki): it comes through the page's Blob, read in chunks.
  size_t characters = 0;
  for (char c : body) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  ASSERT_GT(characters, 128u * 1024);
  std::string bodyRead = driver_->getBodyHtml(1);
  EXPECT_EQ(bodyRead.find('\0'), std::string::npos);
  EXPECT_TRUE(base::ansiToUtf8(bodyRead) == body) << bodyRead.size() << " bytes read";

  for (int i = 0; i < paragraphs; i += 7) {
    std::string start = "<p id=\"t" + std::to_string(i) + "\">";
    size_t at = body.find(start) + start.size();
    std::string expected = body.substr(at, body.find("</p>", at) - at);
    ASSERT_EQ(base::ansiToUtf8(driver_->getInnerTextByQuery("id=t" + std::to_string(i))), expected) << i;
  }
}

}  // namespace
}  // namespace page::browser_testing
