// A job's report opened from disk in a real headless Chromium: the summary,
// the price figures, the shops, the charts and the table hold the right
// counts, a click on a header sorts, the filter and the duplicates switch
// pick rows, a phone's 390 px show it without sideways scrolling, page texts
// cannot run as script, nothing is loaded from outside. Screenshots at both
// widths are left in the build folder to look at.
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

// Three pages of the five asked for; page 2 yielded nothing; the site
// showed its verification page before page 3; one item of page 3 was seen
// on page 1; the job ended without an answer for page 4.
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
  std::ofstream(dir / "job.json") << R"({"pages_asked":5,"url":"http://127.0.0.1:9/search?q=123","complete":false,"ended":"no answer showing page 4 in time"})"
                                  << "\n";
  struct Item {
    int page, position;
    const char* id;
    const char* title;
    const char* url;
    const char* priceText;
    json price;
    json sales;
    const char* location;
    const char* shop;
    json duplicateOf;
  };
  const Item items[] = {
      {1, 1, "11", "连衣裙", "http://127.0.0.1:9/item.htm?id=11", "¥15.50", 15.5, 100, "杭州", "甲店", nullptr},
      {1, 2, "12", "<script>window.pwned = 1</script>", "javascript:window.pwned = 2", "¥250", 250, 2000, "广州", "乙店",
       nullptr},
      {1, 3, "13", "保温杯", "http://127.0.0.1:9/item.htm?id=13", "¥99.00", 99, 50, "杭州", "甲店", nullptr},
      {1, 4, "", "面议", "", "面议", nullptr, nullptr, "义乌", "丙店", nullptr},
      {3, 1, "12", "<script>window.pwned = 1</script>", "", "¥250", 250, 2000, "广州", "乙店", 1},
      {3, 2, "31", "茶叶 Tea", "http://127.0.0.1:9/item.htm?id=31", "¥12", 12, 7, "深圳", "丁店", nullptr},
  };
  std::ofstream out(dir / "items.jsonl");
  for (const Item& item : items) {
    nlohmann::ordered_json line = {{"page", item.page},       {"position", item.position},
                                   {"id", item.id},           {"title", item.title},
                                   {"url", item.url},         {"price", item.priceText},
                                   {"price_value", item.price}, {"sales_value", item.sales},
                                   {"location", item.location}, {"shop", item.shop},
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
    // By value, arrays come back as JSON; otherwise the reply would hold only a handle to the
    // object. An undefined result has no "value" and turns into null, the same as a failed call.
    auto reply = control_->call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    EXPECT_TRUE(reply.ok()) << reply.message;
    return reply.ok() ? reply.result["result"].value("value", json()) : json();
  }

  // The whole page as PNG, left at `path` to look at.
  void screenshot(const std::string& path) {
    auto shot = control_->call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
    ASSERT_TRUE(shot.ok()) << shot.message;
    std::string png;
    ASSERT_TRUE(base::appendBase64Decoded(shot.result.value("data", std::string()), png));
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    std::ofstream(path, std::ios::binary) << png;
  }

  base::TemporaryFolder temporary_{"report-test"};
  std::filesystem::path dir_;
  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
};

TEST_F(Report, ChartsAndTableHoldTheJobsCounts) {
  json summary = evaluate(R"([...document.querySelectorAll('#summary > div')].map(d => d.innerText.replace(/\s+/g, ' ')))");
  EXPECT_EQ(summary, json({"pages 3 of 5", "time 1 min 6 s", "items 6", "duplicates 1", "anomalies 2"}));
  EXPECT_EQ(evaluate("document.getElementById('progress').textContent"),
            "3 of 5 pages asked for; ended: no answer showing page 4 in time. The listing's pager counts 17 pages.");
  EXPECT_NE(evaluate("document.getElementById('anomalies').textContent").get<std::string>().find("page(s) 2:"),
            std::string::npos);
  EXPECT_NE(evaluate("document.getElementById('verifications').textContent").get<std::string>().find(
                "verification page before page(s) 3."),
            std::string::npos);

  // Prices of the items counted once: 12, 15.5, 99, 250 (the duplicate left
  // out), shown with the two decimals the listing writes.
  EXPECT_EQ(evaluate(R"([...document.querySelectorAll('#price-stats > div')].map(d => d.innerText.replace(/\s+/g, ' ')))"),
            json({"count 4", "min ¥12.00", "lower quartile ¥14.63", "median ¥57.25", "mean ¥94.13",
                  "upper quartile ¥136.75", "max ¥250.00"}));
  json bins = evaluate("[...document.querySelectorAll('svg.histogram.wide rect.bar')].map(r => +r.dataset.count)");
  int counted = 0;
  for (const json& count : bins) counted += count.get<int>();
  EXPECT_EQ(counted, 4);
  EXPECT_GE(bins.size(), 5u);
  EXPECT_EQ(evaluate("document.querySelector('svg.histogram.wide rect.bar').dataset.from"), "0");
  // Every bin edge has its label, the last one too; the counts go up in round steps.
  EXPECT_EQ(evaluate("[...document.querySelectorAll('svg.histogram.wide text.axis')].map(t => t.textContent)"),
            json({"0", "1", "2", "¥0", "¥20", "¥40", "¥60", "¥80", "¥100", "¥120", "¥140", "¥160", "¥180", "¥200",
                  "¥220", "¥240", "¥260"}));

  // Shops by sales, each item once: 乙店's second sighting is no sale.
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#shops tbody tr')].map(r => [...r.cells].map(c => c.textContent).join('|'))"),
            json({"乙店|1|¥250.00|2,000", "甲店|2|¥57.25|150", "丁店|1|¥12.00|7", "丙店|1||"}));
  // Items and sales by location, side by side in one order, most sales first.
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#location-sales svg.wide rect.bar')].map(r => r.dataset.label + '=' + r.dataset.value)"),
            json({"广州=2000", "杭州=150", "深圳=7"}));
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#location-items svg.wide rect.bar')].map(r => r.dataset.label + '=' + r.dataset.value)"),
            json({"广州=1", "杭州=2", "深圳=1", "义乌=1"}));
  EXPECT_EQ(evaluate("(() => { const a = document.getElementById('location-items').getBoundingClientRect(),"
                     " b = document.getElementById('location-sales').getBoundingClientRect();"
                     " return a.top === b.top && a.right <= b.left; })()"),
            true);

  EXPECT_EQ(evaluate("document.querySelectorAll('#items tbody tr').length"), 6);
  EXPECT_EQ(evaluate("document.querySelectorAll('#items tbody tr.duplicate').length"), 1);
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#items thead th')].map(th => th.textContent)"),
            json({"page", "position", "id", "title", "url", "price", "price_value", "sales_value", "location", "shop",
                  "duplicate_of_page"}));

  // The page's own texts stay texts; only web addresses become links.
  EXPECT_TRUE(evaluate("typeof window.pwned").get<std::string>() == "undefined");
  EXPECT_EQ(evaluate("document.querySelectorAll('#items a').length"), 3);
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#items td')].filter(td => td.textContent.startsWith('<script>')).length"), 2);

  // One self-contained file: nothing was fetched, nothing refers outside.
  EXPECT_EQ(evaluate("performance.getEntriesByType('resource').length"), 0);
  EXPECT_EQ(evaluate("document.querySelectorAll('[src], link, iframe, object, embed').length"), 0);
  screenshot(REPORT_SCREENSHOT);
}

// The filter keeps a row when one of its cells holds the text, in any case
// of its letters; the switch leaves out what an earlier page showed.
TEST_F(Report, TheFilterAndTheDuplicatesSwitchPickTheRows) {
  auto visibleIds = [&](const std::string& filter, bool hideDuplicates) {
    evaluate("(() => { const f = document.getElementById('filter'); f.value = " + json(filter).dump() +
             "; f.dispatchEvent(new Event('input'));"
             " const s = document.getElementById('hide-duplicates'); if (s.checked !== " +
             (hideDuplicates ? "true" : "false") + ") s.click(); })()");
    return evaluate("[...document.querySelectorAll('#items tbody tr')].filter(r => r.offsetParent !== null)"
                    ".map(r => r.cells[2].textContent + (r.classList.contains('duplicate') ? '*' : ''))");
  };
  struct Case {
    const char* filter;
    bool hideDuplicates;
    json ids;
  };
  const Case cases[] = {
      {"", false, {"11", "12", "13", "", "12*", "31"}},
      {"杭州", false, {"11", "13"}},
      {"SCRIPT", false, {"12", "12*"}},      // case-insensitive, in the title
      {"SCRIPT", true, {"12"}},
      {"tea", false, {"31"}},
      {"ＴＥＡ", false, {"31"}},             // full-width letters fold too
      {"¥250", false, {"12", "12*"}},       // a cell's text as shown
      {"杭州 广州", false, json::array()},   // one text, not words
      {"", true, {"11", "12", "13", "", "31"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visibleIds(c.filter, c.hideDuplicates), c.ids) << c.filter << (c.hideDuplicates ? " (no duplicates)" : "");
  }
  visibleIds("杭州", true);
  EXPECT_EQ(evaluate("document.getElementById('shown').textContent"), "2 of 6 row(s)");
  // Sorting keeps the hidden rows hidden.
  evaluate("[...document.querySelectorAll('#items thead th')].find(th => th.textContent === 'price_value').click()");
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#items tbody tr')].filter(r => !r.hidden).map(r => r.cells[2].textContent)"),
            json({"11", "13"}));
}

// On a phone's width the page does not scroll sideways: the narrow charts
// stand in for the wide ones with their text at its size, the tables
// scroll within their own box.
TEST_F(Report, A390PixelScreenShowsItWithoutSidewaysScrolling) {
  auto narrow = control_->call("Emulation.setDeviceMetricsOverride",
                               {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", true}});
  ASSERT_TRUE(narrow.ok()) << narrow.message;
  ASSERT_TRUE(fx().waitUntil([&] { return evaluate("window.innerWidth") == 390; }));
  EXPECT_EQ(evaluate("document.documentElement.scrollWidth"), 390);
  EXPECT_EQ(evaluate("[...document.querySelectorAll('svg.chart')].filter(s => s.getBoundingClientRect().width > 0)"
                     ".map(s => s.classList.contains('narrow'))"),
            json({true, true, true}));
  // The charts' smallest text, as drawn on the screen.
  const double smallest = evaluate("Math.min(...[...document.querySelectorAll('svg.chart.narrow text')]"
                                   ".map(t => t.getBoundingClientRect().height).filter(h => h > 0))")
                              .get<double>();
  EXPECT_GE(smallest, 11.0);
  EXPECT_GT(evaluate("document.querySelector('#items').parentElement.scrollWidth"),
            evaluate("document.querySelector('#items').parentElement.clientWidth"));
  EXPECT_EQ(evaluate("[...document.querySelectorAll('body *')].filter(e => e.closest('.table-wrap') === null"
                     " && e.getBoundingClientRect().right > 390.5).map(e => e.tagName + '.' + e.className)"),
            json::array());
  std::string path = REPORT_SCREENSHOT;
  screenshot(path.replace(path.size() - 4, 4, "-390.png"));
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
  // By value, as the listing writes it, the item without a price last.
  EXPECT_EQ(column(6), json({"12", "15.50", "99.00", "250", "250", ""}));
  click("price_value");
  EXPECT_EQ(column(6), json({"250", "250", "99.00", "15.50", "12", ""}));
  EXPECT_EQ(evaluate("document.querySelector('#items th[aria-sort]').textContent + ' ' + "
                     "document.querySelector('#items th[aria-sort]').getAttribute('aria-sort')"),
            "price_value descending");
  click("sales_value");
  EXPECT_EQ(column(7), json({"7", "50", "100", "2,000", "2,000", ""}));
  click("id");
  EXPECT_EQ(column(2), json({"11", "12", "12", "13", "31", ""}));  // as text, the empty one last
  click("page");
  click("page");
  EXPECT_EQ(column(0), json({"3", "3", "1", "1", "1", "1"}));
}

}  // namespace
