// A job's report opened from disk in a real headless Chromium: the summary,
// both charts and the table hold the right counts, a click on a header
// sorts, page texts cannot run as script, nothing is loaded from outside.
// A screenshot of the page is left in the build folder to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/temporary_folder.h"
#include "controller/report/report_job.h"
#include "tests/support/browser_fixture.h"

namespace {

using test_support::BrowserFixture;
using json = nlohmann::json;

// Three pages; page 2 yielded nothing; the site showed its verification page
// before page 3; one item of page 3 was seen on page 1.
void writeJob(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream manifest(dir / "manifest.jsonl");
  manifest << R"({"page":1,"bytes":10,"file":"page-001.html","file_bytes":10,"time":"2024-05-01T08:30:01.000Z","elapsed_ms":1000,"url":"http://127.0.0.1:9/search?q=123","items":4,"new_items":4,"duplicates":0,"total_pages":17})"
           << "\n"
           << R"({"page":2,"bytes":10,"file":"page-002.html","file_bytes":10,"time":"2024-05-01T08:30:03.000Z","elapsed_ms":2000,"url":"http://127.0.0.1:9/search?q=123&page=2","items":0,"new_items":0,"duplicates":0,"total_pages":17,"anomaly":"no items"})"
           << "\n"
           << R"({"page":3,"anomaly":"verification","file":"extra-001.html","file_bytes":10,"bytes":10,"time":"2024-05-01T08:30:40.000Z","elapsed_ms":9000,"url":"http://127.0.0.1:9/search?q=123&page=3"})"
           << "\n"
           << R"({"page":3,"bytes":10,"file":"page-003.html","file_bytes":10,"time":"2024-05-01T08:31:05.500Z","elapsed_ms":2000,"url":"http://127.0.0.1:9/search?q=123&page=3","items":2,"new_items":1,"duplicates":1,"total_pages":17})"
           << "\n";
  struct Item {
    int page, position;
    const char* id;
    const char* title;
    const char* url;
    json price;
    json sales;
    const char* location;
    json duplicateOf;
  };
  const Item items[] = {
      {1, 1, "11", "连衣裙", "http://127.0.0.1:9/item.htm?id=11", 15.5, 100, "杭州", nullptr},
      {1, 2, "12", "<script>window.pwned = 1</script>", "javascript:window.pwned = 2", 250, 2000, "广州", nullptr},
      {1, 3, "13", "保温杯", "http://127.0.0.1:9/item.htm?id=13", 99, 50, "杭州", nullptr},
      {1, 4, "", "面议", "", nullptr, nullptr, "义乌", nullptr},
      {3, 1, "12", "<script>window.pwned = 1</script>", "", 250, 2000, "广州", 1},
      {3, 2, "31", "茶叶", "http://127.0.0.1:9/item.htm?id=31", 12, 7, "深圳", nullptr},
  };
  std::ofstream out(dir / "items.jsonl");
  for (const Item& item : items) {
    nlohmann::ordered_json line = {{"page", item.page},       {"position", item.position},
                                   {"id", item.id},           {"title", item.title},
                                   {"url", item.url},         {"price_value", item.price},
                                   {"sales_value", item.sales}, {"location", item.location},
                                   {"duplicate_of_page", item.duplicateOf}};
    out << line.dump() << "\n";
  }
}

class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temporary_.made());
    dir_ = std::filesystem::path(temporary_.path()) / "job";
    writeJob(dir_);
    std::ostringstream out;
    const controller::Status made = controller::runReport(dir_.string(), out);
    ASSERT_TRUE(made.ok()) << made.message();
    control_ = fx().newControl();
    ASSERT_TRUE(fx().navigateAndWait(*control_, "file://" + (dir_ / "report.html").string()));
  }

  static BrowserFixture& fx() { return BrowserFixture::instance(); }

  // The value of a script expression in the page (JSON-able).
  json evaluate(const std::string& expression) {
    auto reply = control_->call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    EXPECT_TRUE(reply.ok()) << reply.message;
    return reply.ok() ? reply.result["result"].value("value", json()) : json();
  }

  base::TemporaryFolder temporary_{"report-test"};
  std::filesystem::path dir_;
  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
};

TEST_F(Report, ChartsAndTableHoldTheJobsCounts) {
  json summary = evaluate(R"([...document.querySelectorAll('#summary > div')].map(d => d.innerText.replace(/\s+/g, ' ')))");
  EXPECT_EQ(summary, json({"pages 3 of 17", "time 1 min 6 s", "items 6", "duplicates 1", "anomalies 2"}));
  EXPECT_NE(evaluate("document.getElementById('anomalies').textContent").get<std::string>().find("page(s) 2:"),
            std::string::npos);
  EXPECT_NE(evaluate("document.getElementById('verifications').textContent").get<std::string>().find(
                "verification page before page(s) 3."),
            std::string::npos);

  // Prices of the items counted once: 15.5, 250, 99, 12 (the duplicate left out).
  json bins = evaluate("[...document.querySelectorAll('svg.histogram rect.bar')].map(r => +r.dataset.count)");
  int counted = 0;
  for (const json& count : bins) counted += count.get<int>();
  EXPECT_EQ(counted, 4);
  EXPECT_GE(bins.size(), 5u);
  EXPECT_EQ(evaluate("document.querySelector('svg.histogram rect.bar').dataset.from"), "0");
  // Sales by location, largest first, the duplicate left out.
  EXPECT_EQ(evaluate("[...document.querySelectorAll('svg.bars rect.bar')].map(r => r.dataset.label + '=' + r.dataset.value)"),
            json({"广州=2000", "杭州=150", "深圳=7"}));

  EXPECT_EQ(evaluate("document.querySelectorAll('#items tbody tr').length"), 6);
  EXPECT_EQ(evaluate("document.querySelectorAll('#items tbody tr.duplicate').length"), 1);
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#items thead th')].map(th => th.textContent)"),
            json({"page", "position", "id", "title", "url", "price_value", "sales_value", "location", "duplicate_of_page"}));

  // The page's own texts stay texts; only web addresses become links.
  EXPECT_TRUE(evaluate("typeof window.pwned").get<std::string>() == "undefined");
  EXPECT_EQ(evaluate("document.querySelectorAll('#items a').length"), 3);
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#items td')].filter(td => td.textContent.startsWith('<script>')).length"), 2);

  // One self-contained file: nothing was fetched, nothing refers outside.
  EXPECT_EQ(evaluate("performance.getEntriesByType('resource').length"), 0);
  EXPECT_EQ(evaluate("document.querySelectorAll('[src], link, iframe, object, embed').length"), 0);

  auto shot = control_->call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
  ASSERT_TRUE(shot.ok()) << shot.message;
  std::string png;
  ASSERT_TRUE(base::appendBase64Decoded(shot.result.value("data", std::string()), png));
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  std::ofstream(REPORT_SCREENSHOT, std::ios::binary) << png;
}

TEST_F(Report, AClickOnAHeaderSortsTheTable) {
  auto column = [&](int index) {
    return evaluate("[...document.querySelectorAll('#items tbody tr')].map(r => r.cells[" + std::to_string(index) +
                    "].textContent)");
  };
  auto click = [&](const char* header) {
    evaluate(std::string("[...document.querySelectorAll('#items thead th')].find(th => th.textContent === '") + header +
             "').click()");
  };
  click("price_value");
  EXPECT_EQ(column(5), json({"12", "15.5", "99", "250", "250", ""}));  // by value, the item without a price last
  click("price_value");
  EXPECT_EQ(column(5), json({"250", "250", "99", "15.5", "12", ""}));
  EXPECT_EQ(evaluate("document.querySelector('#items th[aria-sort]').textContent + ' ' + "
                     "document.querySelector('#items th[aria-sort]').getAttribute('aria-sort')"),
            "price_value descending");
  click("sales_value");
  EXPECT_EQ(column(6), json({"7", "50", "100", "2,000", "2,000", ""}));
  click("id");
  EXPECT_EQ(column(2), json({"11", "12", "12", "13", "31", ""}));  // as text, the empty one last
  click("page");
  click("page");
  EXPECT_EQ(column(0), json({"3", "3", "1", "1", "1", "1"}));
}

}  // namespace
