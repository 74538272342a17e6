// pagedriver_bench: findElement("?innerText=下一页", tag "a") on a real page
// of 1,000 links whose only match is the last one, from cold caches, against
// one late-bound read (readText of an element) in the same run. Goal: the
// ratio at most 20. The last line is "findElement/read: <ratio>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "page/page_driver.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/load_average.h"

namespace {

constexpr int kLinks = 1000;
constexpr int kWarmUpRounds = 3;
constexpr int kRounds = 40;
constexpr int kReadsPerRound = 8;

double medianMicroseconds(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class F>
double timeMicroseconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

std::string linksPage() {
  std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>links</title></head><body>";
  for (int i = 1; i < kLinks; ++i)
    html += "<a id='l" + std::to_string(i) + "' href='/p/" + std::to_string(i) + "'>第" + std::to_string(i) + "页</a>\n";
  html += "<a id='next' href='/p/next'>下一页 &gt;</a></body></html>";
  return html;
}

}  // namespace

int main() {
  auto& fx = test_support::BrowserFixture::instance();
  fx.server().addPage("/bench_links.html", linksPage());
  auto control = fx.newControl();
  if (!fx.navigateAndWait(*control, fx.url("/bench_links.html"))) {
    std::fprintf(stderr, "the benchmark page did not load\n");
    return 1;
  }
  page::PageDriver driver(fx.desktop());
  if (!driver.bindToWindow(fx.lastControlWindow())) {
    std::fprintf(stderr, "binding failed\n");
    return 1;
  }
  const std::string query = base::ansi("?innerText=下一页");
  host::ObjectHolder element;
  if (!driver.findElement(query, element, "a") || element.readText("id") != "next") {
    std::fprintf(stderr, "the last link was not found\n");
    return 1;
  }

  // Rounds of one cold search and a few reads, so that both see the same
  // load of the machine.
  host::ObjectHolder first = driver.elementById(driver.boundDocument(), "l1");
  std::vector<double> reads, finds;
  for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
    driver.clearElementCaches();
    host::ObjectHolder found;
    double find = timeMicroseconds([&] { driver.findElement(query, found, "a"); });
    if (found.isEmpty() || found.readText("id") != "next") {
      std::fprintf(stderr, "findElement lost the link\n");
      return 1;
    }
    for (int i = 0; i < kReadsPerRound; ++i) {
      double read = timeMicroseconds([&] { first.readText("innerText"); });
      if (round >= kWarmUpRounds) reads.push_back(read);
    }
    if (round >= kWarmUpRounds) finds.push_back(find);
  }
  double read = medianMicroseconds(reads);
  double find = medianMicroseconds(finds);
  std::printf("page: %d links, the only match last; load average %s\n", kLinks, test_support::loadAverage().c_str());
  std::printf("read (readText of an element): %.1f us, median of %zu\n", read, reads.size());
  std::printf("findElement from cold caches: %.1f us, median of %zu\n", find, finds.size());
  std::printf("goal: findElement/read <= 20\n");
  std::printf("findElement/read: %.2f\n", find / read);
  return 0;
}
