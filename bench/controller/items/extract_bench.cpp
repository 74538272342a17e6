// Extraction of the items of one listing page by the built-in rules: a
// 300 KB page of 44 items, marked up as heavily as the marketplace's own
// (nested wrappers, pictures, icons, tags, a large inline configuration
// script). Parse, selection, texts, numbers and each item's JSON line, on
// one thread. Last line: "extract: <ms> ms/page" (the median of the runs).
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "controller/items/extraction_rules.h"
#include "controller/items/item_extractor.h"
#include "controller/items/item_record.h"

namespace {

std::string item(int index) {
  const std::string n = std::to_string(index);
  const std::string id = std::to_string(600000000000LL + index * 7919LL);
  std::string html = "<div class=\"item J_MouserOnverReq\" data-category=\"auctions\" data-index=\"" + n +
                     "\" data-id=\"" + id + "\" data-nid=\"" + id + "\">";
  html += "<div class=\"pic-box J_MouseEneterLeave J_PicBox\"><div class=\"pic-box-inner\"><div class=\"pic\">"
          "<a class=\"pic-link J_ClickStat J_ItemPicA\" data-nid=\"" + id + "\" href=\"//item.taobao.com/item.htm?id=" +
          id + "&amp;ns=1&amp;abbucket=" + n + "\" target=\"_blank\" trace=\"msrp_auction\" traceidx=\"" + n +
          "\" trace-pid=\"\" data-spm-anchor-id=\"a230r.1.14." + n + "\"><img id=\"J_Itemlist_Pic_" + id +
          "\" class=\"J_ItemPic img\" src=\"//g.alicdn.com/s.gif\" data-src=\"//g-search3.alicdn.com/img/bao/uploaded/i4/"
          "i1/2206" + n + "/O1CN01abcdefgh_!!0-item_pic.jpg_180x180.jpg\" alt=\"连衣裙 新款\"></a></div>"
          "<div class=\"similars\"><a href=\"//s.taobao.com/search?type=similar&amp;nid=" + id +
          "\" class=\"item-similar\">找同款</a><a href=\"//s.taobao.com/search?type=samestyle&amp;nid=" + id +
          "\" class=\"item-samestyle\">找相似</a></div></div></div>";
  html += "<div class=\"ctx-box J_MouseEneterLeave J_IconMoreNew\">";
  html += "<div class=\"row row-1 g-clearfix\"><div class=\"price g_price g_price-highlight\"><span>¥</span>"
          "<strong>" + std::to_string(10 + index * 13 % 900) + ".90</strong></div><div class=\"deal-cnt\">" +
          std::to_string(100 + index * 37) + "人付款</div></div>";
  html += "<div class=\"row row-2 title\"><a id=\"J_Itemlist_TLink_" + id + "\" class=\"J_ClickStat title\" "
          "data-nid=\"" + id + "\" href=\"//detail.tmall.com/item.htm?id=" + id + "\" target=\"_blank\">"
          "2024<span class=\"H\">连衣裙</span>女夏季新款法式气质收腰显瘦<span class=\"H\">碎花</span>长裙 第" + n +
          "款</a></div>";
  html += "<div class=\"row row-3 g-clearfix\"><div class=\"shop\"><a class=\"shopname J_MouseEneterLeave "
          "J_ShopInfo\" data-userid=\"22" + n + "\" href=\"//store.taobao.com/shop/view_shop.htm?user_number_id=22" +
          n + "\" target=\"_blank\"><span class=\"dsrs\"><span class=\"dsr descr more\"></span><span class=\"dsr "
          "service more\"></span></span><span>旗舰店" + n + "号</span></a></div><div class=\"location\">浙江 杭州</div>"
          "</div>";
  html += "<div class=\"row row-4 g-clearfix\"><div class=\"feature-icons J_IconMoreNew\"><ul class=\"icons\">";
  for (int k = 0; k < 6; ++k) {
    html += "<li class=\"icon\" data-index=\"" + std::to_string(k) + "\"><a href=\"//www.tmall.com/?from=icon" +
            std::to_string(k) + "\" target=\"_blank\"><span class=\"icon-service-tianmao\" title=\"尚天猫，就购了\">"
            "</span></a></li>";
  }
  html += "</ul></div><div class=\"tags\">";
  for (int k = 0; k < 8; ++k) html += "<span class=\"tag tag-" + std::to_string(k) + "\">包邮</span>";
  html += "</div></div></div>";
  // What the site hides in each item for its own scripts.
  html += "<input type=\"hidden\" class=\"J_ItemInfo\" value=\"{&quot;nid&quot;:&quot;" + id +
          "&quot;,&quot;category&quot;:&quot;50010850&quot;,&quot;pid&quot;:&quot;-1&quot;,&quot;rs&quot;:&quot;" +
          std::string(1500, 'r') + "&quot;}\"></div>\n";
  return html;
}

std::string listingPage(size_t size) {
  std::string html = "<div id=\"J_SiteNav\" class=\"site-nav\"><div class=\"site-nav-bd\"><ul class=\"site-nav-bd-l\">"
                     "<li><a href=\"//www.taobao.com/\">淘宝网首页</a></li><li><a href=\"/logout\">退出</a></li></ul></div></div>";
  html += "<script>g_page_config = {\"pageName\":\"mainsrp\",\"mods\":{\"itemlist\":{\"data\":" + std::string(70000, 'x') +
          "}}};</script>\n<div class=\"m-itemlist\"><div class=\"items\">";
  for (int i = 1; i <= 44; ++i) html += item(i);
  html += "</div></div><div class=\"pager\"><ul class=\"items\">";
  for (int p = 1; p <= 9; ++p) {
    html += "<li class=\"item\"><a class=\"link\" href=\"?q=1&amp;s=" + std::to_string(p * 44) + "\">" +
            std::to_string(p) + "</a></li>";
  }
  html += "</ul><span class=\"current\">1</span><a class=\"next\" href=\"?q=1&amp;s=44\">下一页</a>"
          "<span class=\"total\">共 100 页</span></div>";
  while (html.size() < size) {
    html += "<div class=\"footer-links\"><a href=\"//www.taobao.com/about\">关于淘宝</a><a href=\"//www.taobao.com/"
            "help\">帮助中心</a><a href=\"//www.taobao.com/legal\">法律声明</a></div>\n";
  }
  return html;
}

std::string loadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return "?";
  char text[64] = {};
  if (!std::fgets(text, sizeof text, file)) text[0] = 0;
  std::fclose(file);
  std::string load(text);
  return load.substr(0, load.find(' '));
}

}  // namespace

int main() {
  using namespace controller;
  const std::string page = listingPage(300 * 1000);
  if (std::getenv("EXTRACT_BENCH_DUMP")) { std::FILE* f = std::fopen(std::getenv("EXTRACT_BENCH_DUMP"), "w"); std::fwrite(page.data(), 1, page.size(), f); std::fclose(f); }
  // The marketplace's item mark-up; the built-in rules' selectors, adjusted.
  const StatusOr<ExtractionRules> parsed = parseExtractionRules(R"({"item": "div.item[data-id]",
        "fields": {"id": "@data-id", "title": "a.title", "url": "a.title@href", "price": ".price",
                   "sales": ".deal-cnt", "location": ".location", "shop": ".shopname"},
        "numbers": ["price", "sales"], "total_pages": ".pager .total"})",
                                                                 "bench");
  if (!parsed.ok()) {
    std::fprintf(stderr, "%s\n", parsed.status().message().c_str());
    return 1;
  }
  const ExtractionRules& rules = *parsed;
  ItemExtractor extractor(rules);
  std::vector<double> runs;
  size_t lineBytes = 0;
  const auto start = std::chrono::steady_clock::now();
  // At least 50 runs and two seconds, so the median is steady.
  while (runs.size() < 50 || std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    const auto begin = std::chrono::steady_clock::now();
    PageExtraction extraction = extractor.extract(page, "https://s.taobao.com/search?q=1");
    int position = 0;
    for (ExtractedItem& extracted : extraction.items) {
      ItemRecord record{1, ++position, std::move(extracted), std::nullopt};
      lineBytes += itemJsonLine(rules, record).size();
    }
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    if (extraction.items.size() != 44 || extraction.totalPages != 100) {
      std::fprintf(stderr, "error: %zu items, expected 44\n", extraction.items.size());
      return 1;
    }
  }
  std::sort(runs.begin(), runs.end());
  std::printf("page: %zu bytes, 44 items; %zu runs; load average %s\n", page.size(), runs.size(), loadAverage().c_str());
  std::printf("fastest %.2f ms, slowest %.2f ms, %zu bytes of JSON lines a page\n", runs.front(), runs.back(),
              lineBytes / runs.size());
  std::printf("extract: %.2f ms/page\n", runs[runs.size() / 2]);
  return 0;
}
