// Time of the controller's scan of a page answer for its "下一页" link and
// pager mark, on pages of 20,480 / 40,960 / 81,920 short links (about 100 /
// 200 / 400 KB) and no next-page link, and on a 300 KB listing page.
// A linear scan takes four times as long for four times the links; the last
// line gives the largest page's time: "next_page_scan: <ms> ms for 81920 links".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "base/codepage.h"
#include "controller/items/page_marks.h"

namespace {

using Clock = std::chrono::steady_clock;

// `links` anchors of five bytes each without end tags, then the pager of a
// last page: no next-page link, so every link is looked at.
std::string manyLinks(int links) {
  std::string html;
  html.reserve(static_cast<size_t>(links) * 5 + 200);
  for (int i = 0; i < links; ++i) html += "<a>x ";
  html += "<div class=\"pager\"><span class=\"current\">1</span></div>";
  return html;
}

std::string listingPage(size_t size) {
  const std::string item = base::ansi("<div class=\"item\"><a href=\"/item?id=1\">商品标题 价格 12.50</a>"
                                      "<a class=\"report\">举报该宝贝</a></div>");
  std::string body;
  while (body.size() + item.size() <= size) body += item;
  body += base::ansi("<div class=\"pager\"><span class=\"current\">1</span><a href=\"/s?page=2\">下一页</a></div>");
  return body;
}

// Best of a few runs of one scan, in milliseconds.
double scanMs(const std::string& html, const std::string& expectedHref) {
  double best = 1e30;
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < 5 || (round < 50 && Clock::now() - start < std::chrono::milliseconds(500)); ++round) {
    const Clock::time_point t0 = Clock::now();
    std::string href = controller::nextPageHref(html);
    std::string mark = controller::currentPageMark(html);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (href != expectedHref || mark != "1") {
      std::printf("error: found '%s' and mark '%s'\n", href.c_str(), mark.c_str());
      std::exit(1);
    }
    best = std::min(best, ms);
    if (ms > 10'000) break;  // one slow run is figure enough
  }
  return best;
}

}  // namespace

int main() {
  const std::string listing = listingPage(300 * 1000);
  std::printf("listing page of %zu bytes: %.3f ms\n", listing.size(), scanMs(listing, "/s?page=2"));
  double first = 0, last = 0;
  for (int links : {20480, 40960, 81920}) {
    const std::string html = manyLinks(links);
    const double ms = scanMs(html, "");
    if (first == 0) first = ms;
    last = ms;
    std::printf("%d links (%zu bytes): %.3f ms\n", links, html.size(), ms);
  }
  std::printf("growth from 20480 to 81920 links: x%.1f (linear: x4)\n", last / first);
  std::printf("next_page_scan: %.3f ms for 81920 links\n", last);
  return 0;
}
