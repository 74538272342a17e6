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
// occurs K times in a page of 10,000 paragraphs, on a fresh load each round
// once the page has laid itself out (the first call after a load waits for
// that, whoever makes it); the last line reads "highlightText: <ms> ms" (the
// median).
//
// Each round also times the same work as one raw evaluate on our browser's
// page (the floor: a raw scan of the links; the highlight as one script that
// wraps each occurrence) and, with --playwright DIR, as Playwright does it on
// its own browser (locator hasText; one page.evaluate of the same script),
// so that all three see the same load of the machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "page/page_driver.h"
#include "bench/support/playwright_side.h"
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

// Runs each side once, the first of them taking turns from round to round,
// so that no side always comes right after another's work (or idles
// before its own): false as soon as one fails.
bool inTurn(const std::vector<std::function<bool()>>& sides, int round) {
  for (size_t i = 0; i < sides.size(); ++i) {
    if (!sides[(static_cast<size_t>(round) + i) % sides.size()]()) return false;
  }
  return true;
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

// The highlight as one script in the page, the way a page-automation tool
// without a text range does it: every text node outside script and style,
// each case-insensitive occurrence split off and wrapped in a copy of the
// mark. Its value is the number of marks made.
std::string highlightScript(const std::string& needle) {
  return "(() => {"
         "const needle = '" + needle + "';"
         "const mark = document.createElement('font');"
         "mark.setAttribute('style', 'COLOR: #ff0000; BACKGROUND-COLOR: #D6F20D');"
         "const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
         "const nodes = [];"
         "for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);"
         "let made = 0;"
         "for (let node of nodes) {"
         "  const parent = node.parentNode.nodeName;"
         "  if (parent === 'SCRIPT' || parent === 'STYLE') continue;"
         "  for (let at = node.data.toLowerCase().indexOf(needle); at >= 0;"
         "       at = node.data.toLowerCase().indexOf(needle)) {"
         "    const hit = node.splitText(at);"
         "    node = hit.splitText(needle.length);"
         "    const wrap = mark.cloneNode(false);"
         "    hit.parentNode.replaceChild(wrap, hit);"
         "    wrap.appendChild(hit);"
         "    made++;"
         "  }"
         "}"
         "return made;"
         "})()";
}

// Median and spread of a list of times, in ms.
std::string summary(const std::vector<double>& ms) {
  if (ms.empty()) return "-";
  char text[96];
  std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", median(ms), *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()));
  return text;
}

// Runs `expression` in the control's page as one raw Runtime.evaluate; its
// time in ms, or -1 when it failed. `value` gets the value by value.
double rawEvaluate(host::chromium::ChromiumBrowserControl& control, const std::string& expression,
                   bool byValue, host::chromium::json* value = nullptr) {
  auto start = std::chrono::steady_clock::now();
  host::chromium::Reply reply =
      control.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", byValue}}, 120000);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!reply.ok() || reply.result.contains("exceptionDetails")) return -1;
  const auto& result = reply.result["result"];
  if (value && result.contains("value")) *value = result["value"];
  if (result.contains("objectId")) control.call("Runtime.releaseObject", {{"objectId", result["objectId"]}});
  return ms;
}

// Waits until a freshly loaded page has laid itself out, which its first
// call waits for, so that each side's time is its own work: one raw evaluate
// of nothing (Playwright's side does the same through its own evaluate).
void settle(host::chromium::ChromiumBrowserControl& control) {
  control.call("Runtime.evaluate", {{"expression", "0"}}, 120000);
}

// Playwright beside us, when asked for.
std::unique_ptr<bench::PlaywrightSide> startPlaywright(const std::string& folder) {
  if (folder.empty()) return nullptr;
  auto& fx = test_support::BrowserFixture::instance();
  auto side = std::make_unique<bench::PlaywrightSide>(folder, fx.browser().executable());
  if (!side->ok()) {
    std::fprintf(stderr, "Playwright did not start (%s)\n", side->error().c_str());
    return nullptr;
  }
  return side;
}

// Times highlightText("needle") on fresh loads of the text page, in rounds
// with the same work as one raw evaluate (the floor) and, with a Playwright
// folder, as Playwright's page.evaluate, so that all see the same load of the
// machine; who goes first takes turns.
int highlightBench(int occurrences, int rounds, const std::string& playwrightFolder) {
  auto& fx = test_support::BrowserFixture::instance();
  fx.server().addPage("/bench_text.html", textPage(occurrences));
  const std::string url = fx.url("/bench_text.html");
  // Playwright's browser knows no test host names.
  const std::string playwrightUrl = fx.url("/bench_text.html", "127.0.0.1");
  auto control = fx.newControl();
  page::PageDriver driver(fx.desktop());
  auto playwright = startPlaywright(playwrightFolder);
  if (!playwrightFolder.empty() && !playwright) return 1;
  const std::string script = highlightScript("needle");
  const std::string count = "document.getElementsByTagName('font').length";
  std::vector<double> ours, floors, theirs;
  // Each side's turn in a round: false when it went wrong.
  std::vector<std::function<bool()>> sides;
  sides.push_back([&] {
    if (!fx.navigateAndWait(*control, url, 120000) || !driver.bindToWindow(fx.lastControlWindow())) {
      std::fprintf(stderr, "the benchmark page did not load\n");
      return false;
    }
    settle(*control);
    ours.push_back(timeMicroseconds([&] { driver.highlightText("needle"); }) / 1000);
    std::string marked = driver.evaluateScript(count);
    if (marked != std::to_string(occurrences)) {
      std::fprintf(stderr, "highlightText marked %s of %d occurrences\n", marked.c_str(), occurrences);
      return false;
    }
    return true;
  });
  sides.push_back([&] {
    host::chromium::json made;
    if (!fx.navigateAndWait(*control, url, 120000)) return false;
    settle(*control);
    floors.push_back(rawEvaluate(*control, script, true, &made));
    if (floors.back() < 0 || made != occurrences) {
      std::fprintf(stderr, "the raw evaluate marked %s of %d occurrences\n", made.dump().c_str(), occurrences);
      return false;
    }
    return true;
  });
  if (playwright) {
    sides.push_back([&] {
      playwright->request({{"op", "goto"}, {"url", playwrightUrl}});
      playwright->request({{"op", "evaluate"}, {"expression", "0"}});
      auto answer = playwright->request({{"op", "evaluate"}, {"expression", script}});
      if (!playwright->ok() || answer["value"] != occurrences) {
        std::fprintf(stderr, "Playwright's evaluate failed (%s)\n", playwright->error().c_str());
        return false;
      }
      theirs.push_back(answer["ms"].get<double>());
      return true;
    });
  }
  for (int round = 0; round < rounds; ++round) {
    if (!inTurn(sides, round)) return 1;
  }
  std::printf("page: 10,000 paragraphs, %d occurrences; load average %s; %d interleaved rounds of fresh loads\n",
              occurrences, test_support::loadAverage().c_str(), rounds);
  std::printf("highlightText (ours):           %s\n", summary(ours).c_str());
  std::printf("one raw evaluate (floor):       %s\n", summary(floors).c_str());
  if (playwright) std::printf("Playwright, one page.evaluate: %s\n", summary(theirs).c_str());
  if (playwright) std::printf("highlightText/Playwright: %.2f\n", median(ours) / median(theirs));
  std::printf("highlightText/floor: %.2f\n", median(ours) / median(floors));
  std::printf("highlightText: %.1f ms\n", median(ours));
  return 0;
}

int usage(const char* problem) {
  std::FILE* out = problem ? stderr : stdout;
  if (problem) std::fprintf(out, "pagedriver_bench: %s\n", problem);
  std::fprintf(out, "usage: pagedriver_bench [--links N] [--rounds R] [--bind-rounds B] [--playwright DIR]\n"
                    "       pagedriver_bench --highlight K [--rounds R] [--playwright DIR]\n"
                    "  --links N         links on the page, the only match last (default 1000)\n"
                    "  --rounds R        timed cold searches (default 40, 10 from 20,000 links)\n"
                    "  --bind-rounds B   fresh loads of the page, each bound once (default 5)\n"
                    "  --highlight K     time highlightText of a word found K times instead (rounds: 5)\n"
                    "  --playwright DIR  also time Playwright (DIR/node_modules/playwright-core, installed\n"
                    "                    by hand outside the tree) in the same rounds\n");
  return problem ? 2 : 0;
}

// The raw scan: one evaluate that reads innerText of every link until one
// holds the text, and gives that element (as a remote object).
std::string scanScript(const std::string& text) {
  return "(() => {"
         "const links = document.getElementsByTagName('a');"
         "for (let i = 0; i < links.length; i++) {"
         "  if (links[i].innerText.toLowerCase().indexOf('" + text + "') >= 0) return links[i];"
         "}"
         "return null;"
         "})()";
}

}  // namespace

int main(int argc, char** argv) {
  int links = 1000;
  int rounds = 0;
  int bindRounds = 5;
  int highlights = 0;
  std::string playwrightFolder;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) return usage(nullptr);
    if (i + 1 >= argc) return usage("an option needs a value");
    if (!std::strcmp(argv[i], "--playwright")) {
      playwrightFolder = argv[++i];
      continue;
    }
    int value = std::atoi(argv[i + 1]);
    if (value < 1) return usage("values are whole numbers of 1 or more");
    if (!std::strcmp(argv[i], "--links")) links = value;
    else if (!std::strcmp(argv[i], "--rounds")) rounds = value;
    else if (!std::strcmp(argv[i], "--bind-rounds")) bindRounds = value;
    else if (!std::strcmp(argv[i], "--highlight")) highlights = value;
    else return usage("unknown option");
    ++i;
  }
  if (highlights > 0) return highlightBench(highlights, rounds == 0 ? 5 : rounds, playwrightFolder);
  if (rounds == 0) rounds = links >= 20000 ? 10 : 40;

  auto& fx = test_support::BrowserFixture::instance();
  fx.server().addPage("/bench_links.html", listingPage(links));
  const std::string url = fx.url("/bench_links.html");
  auto control = fx.newControl();
  page::PageDriver driver(fx.desktop());
  const std::string query = base::ansi("?innerText=下一页");

  // Binding to a freshly loaded page.
  std::vector<double> binds;
  for (int round = 0; round < bindRounds; ++round) {
    if (!fx.navigateAndWait(*control, url, 120000)) {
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
  auto playwright = startPlaywright(playwrightFolder);
  if (!playwrightFolder.empty() && !playwright) return 1;
  if (playwright) playwright->request({{"op", "goto"}, {"url", fx.url("/bench_links.html", "127.0.0.1")}});
  const std::string scan = scanScript("下一页");

  // Rounds of one cold search (and a few reads), the raw scan and
  // Playwright's search, so that all see the same load of the machine; who
  // goes first takes turns.
  host::ObjectHolder first = driver.elementById(driver.boundDocument(), "l1");
  std::vector<double> reads, finds, floors, theirs;
  bool timed = false;
  std::vector<std::function<bool()>> sides;
  sides.push_back([&] {
    driver.clearElementCaches();
    host::ObjectHolder found;
    double find = timeMicroseconds([&] { driver.findElement(query, found, "a"); });
    if (found.isEmpty() || found.readText("id") != "next") {
      std::fprintf(stderr, "findElement lost the link (%s)\n", host::lastErrorText().c_str());
      return false;
    }
    found.clear();
    for (int i = 0; i < kReadsPerRound; ++i) {
      double read = timeMicroseconds([&] { first.readText("innerText"); });
      if (timed) reads.push_back(read);
    }
    if (timed) finds.push_back(find / 1000);
    return true;
  });
  sides.push_back([&] {
    double floor = rawEvaluate(*control, scan, false);
    if (floor < 0) {
      std::fprintf(stderr, "the raw scan failed\n");
      return false;
    }
    if (timed) floors.push_back(floor);
    return true;
  });
  if (playwright) {
    sides.push_back([&] {
      auto answer = playwright->request({{"op", "find"}, {"tag", "a"}, {"text", "下一页"}, {"attribute", "id"}});
      if (!playwright->ok() || answer["value"] != "next") {
        std::fprintf(stderr, "Playwright's search failed (%s)\n", playwright->error().c_str());
        return false;
      }
      if (timed) theirs.push_back(answer["ms"].get<double>());
      return true;
    });
  }
  for (int round = 0; round < kWarmUpRounds + rounds; ++round) {
    timed = round >= kWarmUpRounds;
    if (!inTurn(sides, round)) return 1;
  }
  double read = median(reads);
  std::printf("page: %d links in list items, the only match last; load average %s\n", links,
              test_support::loadAverage().c_str());
  std::printf("read (readText of an element): %.1f us, median of %zu\n", read, reads.size());
  std::printf("bind: median of %zu fresh loads; searches: %zu interleaved rounds, ours from cold caches\n",
              binds.size(), finds.size());
  std::printf("findElement (ours):             %s\n", summary(finds).c_str());
  std::printf("raw scan, one evaluate (floor): %s\n", summary(floors).c_str());
  if (playwright) std::printf("Playwright, locator hasText:    %s\n", summary(theirs).c_str());
  std::printf("bind: %.2f ms\n", median(binds) / 1000);
  if (playwright) std::printf("findElement/Playwright: %.2f\n", median(finds) / median(theirs));
  std::printf("findElement/floor: %.2f\n", median(finds) / median(floors));
  std::printf("findElement: %.2f ms\n", median(finds));
  std::printf("findElement/read: %.2f\n", median(finds) * 1000 / read);
  return 0;
}
