// The items files of a job folder: items.jsonl line by line as pages are
// added, duplicates across pages, and items.csv as spreadsheets read it.
#include "controller/items/items_writer.h"
#include "base/temporary_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "controller/items/items_csv.h"
#include "tests/support/file_reading.h"

namespace controller {
namespace {

using test_support::readFile;
using test_support::readJsonLines;

class ItemsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temporary_.made());
    dir_ = temporary_.path();
    StatusOr<ExtractionRules> rules = parseExtractionRules(R"({"item": ".item", "fields": {"id": "@data-id",
                                         "title": ".t", "url": "a@href", "price": ".p"}, "numbers": ["price"]})",
                                                           "test");
    ASSERT_TRUE(rules.ok()) << rules.status().message();
    rules_ = *std::move(rules);
  }

  // The counts of a page added; a failure is one of the test.
  static PageItemCounts added(StatusOr<PageItemCounts> result) {
    EXPECT_TRUE(result.ok()) << result.status().message();
    return result.ok() ? *result : PageItemCounts{};
  }

  static std::string item(const std::string& id, const std::string& title, const std::string& price = "¥1") {
    std::string idAttribute = id.empty() ? "" : " data-id=\"" + id + "\"";
    return "<div class=\"item\"" + idAttribute + "><span class=\"t\">" + title + "</span><a href=\"/i?id=" + id +
           "\">x</a><b class=\"p\">" + price + "</b></div>";
  }

  base::TemporaryFolder temporary_{"items-files"};
  std::filesystem::path dir_;
  ExtractionRules rules_;
};

TEST_F(ItemsFiles, EachPageAddsItsLinesAndDuplicatesPointToTheFirstPage) {
  ItemsWriter writer(rules_, dir_.string(), ItemsWriter::Mode::kAsPagesArrive);
  ASSERT_TRUE(writer.start().ok());
  PageItemCounts counts;
  counts = added(writer.addPage(1, item("11", "一") + item("12", "二") + item("", "无号"), "http://h/s?page=1"));
  EXPECT_EQ(counts.items, 3);
  EXPECT_EQ(counts.newItems, 3);
  EXPECT_EQ(counts.duplicates, 0);
  // Written as the page arrives: an interrupted job keeps it.
  EXPECT_EQ(readJsonLines<nlohmann::ordered_json>(dir_ / "items.jsonl").size(), 3u);

  counts = added(writer.addPage(2, item("12", "二again") + item("", "无号") + item("21", "三") + item("21", "三"),
                             "http://h/s?page=2"));
  EXPECT_EQ(counts.items, 4);
  EXPECT_EQ(counts.newItems, 2);  // 21 once, and the item without an id
  EXPECT_EQ(counts.duplicates, 2);  // 12 from page 1, 21 from this page
  counts = added(writer.addPage(3, "<p>nothing here</p>", "http://h/s?page=3"));
  EXPECT_EQ(counts.items, 0);
  ASSERT_TRUE(writer.finish().ok());

  const auto lines = readJsonLines<nlohmann::ordered_json>(dir_ / "items.jsonl");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].dump(), R"({"page":1,"position":1,"id":"11","title":"一","url":"http://h/i?id=11","price":"¥1",)"
                             R"("price_value":1,"duplicate_of_page":null})");
  struct Expected {
    int page;
    int position;
    const char* id;
    nlohmann::json duplicateOf;
  };
  const Expected expected[] = {{1, 1, "11", nullptr}, {1, 2, "12", nullptr}, {1, 3, "", nullptr}, {2, 1, "12", 1},
                               {2, 2, "", nullptr},   {2, 3, "21", nullptr}, {2, 4, "21", 2}};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i]["page"], expected[i].page);
    EXPECT_EQ(lines[i]["position"], expected[i].position);
    EXPECT_EQ(lines[i]["id"], expected[i].id);
    EXPECT_EQ(lines[i]["duplicate_of_page"], expected[i].duplicateOf);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "items.csv"));
}

TEST_F(ItemsFiles, CsvCellsKeepQuotesCommasLineBreaksIdsAndFormulasAsText) {
  struct Case {
    std::string text;
    std::string cell;
    std::string textCell;
  };
  const Case cases[] = {
      {"plain 文字", "plain 文字", "\"=\"\"plain 文字\"\"\""},
      {"A,B", "\"A,B\"", "\"=\"\"A,B\"\"\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"=\"\"say \"\"\"\"hi\"\"\"\"\"\"\""},
      {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
      {"", "", "\"=\"\"\"\"\""},
      {"500002001234567", "500002001234567", "\"=\"\"500002001234567\"\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csvCell(c.text), c.cell) << c.text;
    EXPECT_EQ(csvTextCell(c.text), c.textCell) << c.text;
  }
  // Too long for a formula's text: kept with an apostrophe when it would run.
  const std::string longFormula = "=" + std::string(300, 'x');
  EXPECT_EQ(csvTextCell(longFormula), "'" + longFormula);
  EXPECT_EQ(csvTextCell(std::string(300, '7')), std::string(300, '7'));
}

TEST_F(ItemsFiles, TheCsvHasAByteOrderMarkAHeaderAndOneRecordPerItem) {
  std::ofstream(dir_ / "items.jsonl")
      << R"({"page":1,"position":1,"id":"500002001234567","title":"连衣裙, \"新款\"","url":"u","price":"¥222.89","price_value":222.89,"duplicate_of_page":null})"
      << "\n"
      << R"j({"page":2,"position":1,"id":"","title":"=HYPERLINK(\"http://x\")","url":"","price":"","price_value":null,"duplicate_of_page":1})j"
      << "\n"
      << R"({"page":2,"position":2,"id":"7","title":"two\nlines","price_value":12000})" << "\n";
  ASSERT_TRUE(writeItemsCsv((dir_ / "items.jsonl").string(), itemColumns(rules_), (dir_ / "items.csv").string()).ok());
  EXPECT_EQ(readFile(dir_ / "items.csv"),
            "\xEF\xBB\xBF"
            "page,position,id,title,url,price,price_value,duplicate_of_page\r\n"
            "1,1,\"=\"\"500002001234567\"\"\",\"连衣裙, \"\"新款\"\"\",u,¥222.89,222.89,\r\n"
            "2,1,,\"=\"\"=HYPERLINK(\"\"\"\"http://x\"\"\"\")\"\"\",,,,1\r\n"
            "2,2,\"=\"\"7\"\"\",\"two\nlines\",,,12000,\r\n");

  for (const char* bad : {"not json", "{\"page\":1e999}"}) {
    std::ofstream(dir_ / "bad.jsonl") << "{\"page\":1}\n" << bad << "\n";
    const Status written = writeItemsCsv((dir_ / "bad.jsonl").string(), itemColumns(rules_), (dir_ / "bad.csv").string());
    EXPECT_EQ(written.kind(), StatusKind::kOutputError) << bad;
    EXPECT_EQ(written.message(), (dir_ / "bad.jsonl").string() + ": line 2 is not a JSON object") << bad;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.csv"));
  }
}

// Extraction again replaces both files in one step at the end: until then,
// and when it fails, the files of before stay whole.
TEST_F(ItemsFiles, ReplacingKeepsTheOldFilesUntilTheEnd) {
  std::ofstream(dir_ / "items.jsonl") << "{\"old\":1}\n";
  std::ofstream(dir_ / "items.csv") << "old";
  {
    ItemsWriter abandoned(rules_, dir_.string(), ItemsWriter::Mode::kReplaceAtEnd);
    ASSERT_TRUE(abandoned.start().ok());
    PageItemCounts counts;
    counts = added(abandoned.addPage(1, item("1", "a"), "http://h/"));
    EXPECT_EQ(readFile(dir_ / "items.jsonl"), "{\"old\":1}\n");
  }
  EXPECT_EQ(readFile(dir_ / "items.jsonl"), "{\"old\":1}\n");
  EXPECT_EQ(readFile(dir_ / "items.csv"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // no temporary file left

  ItemsWriter writer(rules_, dir_.string(), ItemsWriter::Mode::kReplaceAtEnd);
  ASSERT_TRUE(writer.start().ok());
  PageItemCounts counts;
  counts = added(writer.addPage(1, item("1", "a") + item("2", "b"), "http://h/"));
  ASSERT_TRUE(writer.finish().ok());
  EXPECT_EQ(readJsonLines<nlohmann::ordered_json>(dir_ / "items.jsonl").size(), 2u);
  EXPECT_EQ(readFile(dir_ / "items.csv").rfind("\xEF\xBB\xBFpage,position,id,", 0), 0u);
  EXPECT_EQ(readFile(dir_ / "items-plain.csv").rfind("page,position,id,", 0), 0u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);  // and no temporary file
}

}  // namespace
}  // namespace controller
