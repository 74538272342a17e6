// pagedriver_bench: on a real listing page of N links, each in its own list
// item and the only match last, the time of binding to a freshly loaded page,
// of a cold findElement("?innerText=下一页", tag "a"), and the ratio of that
// search to one late-bound read (readText of an element) in the same run.
//
//   pagedriver_bench [--links N] [--rounds R] [--bind-rounds B]
//   pagedriver_bench --highlight K [--rounds R]
//
// N is 1,000 unless given. Its last three lines read "bind: <ms> ms",
// "findElement: <ms> ms" (medians; the search from cold caches) and
// "findElement/read: <ratio>". With --highlight, highlightText of a word that
// occurs K times in a page of 10,000 paragraphs, on a fresh load each round;
// the last line reads "highlightText: <ms> ms" (the median).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "page/page_driver.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/load_average.h"

namespace {

constexpr int kWarmUpRounds = 3;
constexpr int kReadsPerRound = 8;

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <class F>
double timeMicroseconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// N links in list items, the last one "下一页 >".
std::string listingPage(int links) {
  std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>links</title></head><body><ul>\n";
  for (int i = 1; i < links; ++i)
    html += "<li><a id='l" + std::to_string(i) + "' href='/p/" + std::to_string(i) + "'>第" + std::to_string(i) +
            "页</a></li>\n";
  html += "<li><a id='next' href='/p/next'>下一页 &gt;</a></li></ul></body></html>";
  return html;
}

// 10,000 paragraphs of text, `occurrences` of them holding "needle".
std::string textPage(int occurrences) {
  constexpr int kParagraphs = 10000;
  std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>text</title></head><body>\n";
  int every = std::max(1, kParagraphs / std::max(occurrences, 1));
  int placed = 0;
  for (int i = 0; i < kParagraphs; ++i) {
    bool holds = placed < occurrences && i % every == every / 2;
    placed += holds ? 1 : 0;
    html += "<p>Paragraph " + std::to_string(i) + " of the page, with <b>some</b> words " +
            (holds ? "and a Needle in it" : "and nothing in it") + ", 第" + std::to_string(i) + "段。</p>\n";
  }
  return html + "</body></html>";
}

// Times highlightText("needle") on fresh loads of the text page.
int highlightBench(int occurrences, int rounds) {
  auto& fx = test_support::BrowserFixture::instance();
  fx.server().addPage("/bench_text.html", textPage(occurrences));
  auto control = fx.newControl();
  page::PageDriver driver(fx.desktop());
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    if (!fx.navigateAndWait(*control, fx.url("/bench_text.html"), 120000) ||
        !driver.bindToWindow(fx.lastControlWindow())) {
      std::fprintf(stderr, "the benchmark page did not load\n");
      return 1;
    }
    times.push_back(timeMicroseconds([&] { driver.highlightText("needle"); }));
    std::string marked = driver.evaluateScript("document.getElementsByTagName('font').length");
    if (marked != std::to_string(occurrences)) {
      std::fprintf(stderr, "highlightText marked %s of %d occurrences\n", marked.c_str(), occurrences);
      return 1;
    }
  }
  std::printf("page: 10,000 paragraphs, %d occurrences; load average %s\n", occurrences,
              test_support::loadAverage().c_str());
  std::printf("highlightText: median of %zu fresh loads\n", times.size());
  std::printf("highlightText: %.1f ms\n", median(times) / 1000);
  return 0;
}

int usage(const char* problem) {
  std::FILE* out = problem ? stderr : stdout;
  if (problem) std::fprintf(out, "pagedriver_bench: %s\n", problem);
  std::fprintf(out, "usage: pagedriver_bench [--links N] [--rounds R] [--bind-rounds B]\n"
                    "       pagedriver_bench --highlight K [--rounds R]\n"
                    "  --links N        links on the page, the only match last (default 1000)\n"
                    "  --rounds R       timed cold searches (default 40, 10 from 20,000 links)\n"
                    "  --bind-rounds B  fresh loads of the page, each bound once (default 5)\n"
                    "  --highlight K    time highlightText of a word found K times instead (rounds: 3)\n");
  return problem ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int links = 1000;
  int rounds = 0;
  int bindRounds = 5;
  int highlights = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) return usage(nullptr);
    if (i + 1 >= argc) return usage("an option needs a value");
    int value = std::atoi(argv[i + 1]);
    if (value < 1) return usage("values are whole numbers of 1 or more");
    if (!std::strcmp(argv[i], "--links")) links = value;
    else if (!std::strcmp(argv[i], "--rounds")) rounds = value;
    else if (!std::strcmp(argv[i], "--bind-rounds")) bindRounds = value;
    else if (!std::strcmp(argv[i], "--highlight")) highlights = value;
    else return usage("unknown option");
    ++i;
  }
  if (highlights > 0) return highlightBench(highlights, rounds == 0 ? 3 : rounds);
  if (rounds == 0) rounds = links >= 20000 ? 10 : 40;

  auto& fx = test_support::BrowserFixture::instance();
  fx.server().addPage("/bench_links.html", listingPage(links));
  auto control = fx.newControl();
  page::PageDriver driver(fx.desktop());
  const std::string query = base::ansi("?innerText=下一页");

  // Binding to a freshly loaded page.
  std::vector<double> binds;
  for (int round = 0; round < bindRounds; ++round) {
    if (!fx.navigateAndWait(*control, fx.url("/bench_links.html"), 120000)) {
      std::fprintf(stderr, "the benchmark page did not load\n");
      return 1;
    }
    bool bound = false;
    binds.push_back(timeMicroseconds([&] { bound = driver.bindToWindow(fx.lastControlWindow()); }));
    if (!bound) {
      std::fprintf(stderr, "binding failed (%s)\n", host::lastErrorText().c_str());
      return 1;
    }
  }
  host::ObjectHolder element;
  if (!driver.findElement(query, element, "a") || element.readText("id") != "next") {
    std::fprintf(stderr, "the last link was not found (%s)\n", host::lastErrorText().c_str());
    return 1;
  }

  // Rounds of one cold search and a few reads, so that both see the same
  // load of the machine.
  host::ObjectHolder first = driver.elementById(driver.boundDocument(), "l1");
  std::vector<double> reads, finds;
  for (int round = 0; round < kWarmUpRounds + rounds; ++round) {
    driver.clearElementCaches();
    host::ObjectHolder found;
    double find = timeMicroseconds([&] { driver.findElement(query, found, "a"); });
    if (found.isEmpty() || found.readText("id") != "next") {
      std::fprintf(stderr, "findElement lost the link (%s)\n", host::lastErrorText().c_str());
      return 1;
    }
    for (int i = 0; i < kReadsPerRound; ++i) {
      double read = timeMicroseconds([&] { first.readText("innerText"); });
      if (round >= kWarmUpRounds) reads.push_back(read);
    }
    if (round >= kWarmUpRounds) finds.push_back(find);
  }
  double read = median(reads);
  double find = median(finds);
  std::printf("page: %d links in list items, the only match last; load average %s\n", links,
              test_support::loadAverage().c_str());
  std::printf("read (readText of an element): %.1f us, median of %zu\n", read, reads.size());
  std::printf("bind: median of %zu fresh loads; findElement: median of %zu cold searches\n", binds.size(),
              finds.size());
  std::printf("bind: %.2f ms\n", median(binds) / 1000);
  std::printf("findElement: %.2f ms\n", find / 1000);
  std::printf("findElement/read: %.2f\n", find / read);
  return 0;
}
