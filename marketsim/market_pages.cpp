#include "marketsim/market_pages.h"

#include <cstdint>
#include <cstdio>

#include "base/html_escape.h"
#include "marketsim/market_epochs.h"
#include "marketsim/url_query.h"

namespace marketsim {
namespace {

// makeItem picks from these tables with fixed moduli, 8 for kinds and styles and 6 for cities and
// shops; a table that shrinks without its modulus would be read past its end.
const char* const kKinds[] = {"连衣裙", "运动鞋", "保温杯", "蓝牙耳机", "双肩包", "羽绒服", "机械键盘", "茶叶"};
const char* const kStyles[] = {"新款", "加厚", "轻薄", "复古", "简约", "大容量", "韩版", "正品"};
const char* const kCities[] = {"杭州", "广州", "义乌", "深圳", "上海", "苏州"};

uint32_t mix(uint32_t x) { return mixBits(x); }

// Shop names carry the characters that quoting must survive: "&" in HTML,
// quotes and commas in CSV.
const char* const kShops[] = {"小明的店", "A&B 数码旗舰店", "\"优选\"家居", "茶,叶,铺", "义乌小商品城", "潮流服饰"};

ListingItem makeItem(const ListingView& view, int index) {
  uint32_t noise = mix(static_cast<uint32_t>(view.page) * 1000u + static_cast<uint32_t>(index));
  for (unsigned char c : view.query) noise = mix(noise ^ c);
  ListingItem item;
  item.id = std::to_string(500000000L + static_cast<long>(view.page) * 1000L + index);
  item.title = view.query + " " + kStyles[(noise >> 3) % 8] + kKinds[(noise >> 6) % 8];
  item.href = "/item.htm?id=" + item.id;
  item.priceCents = static_cast<long>(9 + noise % 990) * 100 + static_cast<long>((noise >> 10) % 100);
  item.price = priceText(item.priceCents);
  if (index % 7 == 0) {
    // Best sellers show their count in units of ten thousand, as the site does.
    item.salesCount = 10000 + static_cast<long>((noise >> 12) % 90) * 1000;
    item.sales = std::to_string(item.salesCount / 10000) + "." + std::to_string(item.salesCount / 1000 % 10) +
                 "万+人付款";
  } else {
    item.salesCount = (noise >> 12) % 5000;
    item.sales = std::to_string(item.salesCount) + "人付款";
  }
  item.location = kCities[(noise >> 20) % 6];
  item.shop = kShops[(noise >> 24) % 6];
  moveToEpoch(item, view, index);
  return item;
}

// Title, href and shop are escaped because they can hold special characters, the title through the
// query. Price, sales, location and id come from numbers and fixed tables and go in as they are.
std::string itemHtml(const ListingItem& item, bool reportable) {
  std::string html = "<div class=\"item\" data-id=\"" + item.id + "\">";
  html += "<a class=\"title\" href=\"" + base::htmlEscape(item.href) + "\">" + base::htmlEscape(item.title) + "</a>";
  html += "<span class=\"price\">" + item.price + "</span>";
  html += "<span class=\"deal\">" + item.sales + "</span>";
  html += "<span class=\"location\">" + item.location + "</span>";
  html += "<span class=\"shop\">" + base::htmlEscape(item.shop) + "</span>";
  if (reportable) html += "<a class=\"report\" href=\"/report.htm?id=" + item.id + "\">举报该宝贝</a>";
  html += "</div>\n";
  return html;
}

// The same item as a redesigned site shows it: other elements and classes.
std::string otherItemHtml(const ListingItem& item, bool reportable) {
  std::string html = "<li class=\"goods\" data-nid=\"" + item.id + "\">";
  html += "<h4><a href=\"" + base::htmlEscape(item.href) + "\">" + base::htmlEscape(item.title) + "</a></h4>";
  html += "<em class=\"goods-price\">" + item.price + "</em><em class=\"goods-deal\">" + item.sales + "</em>";
  if (reportable) html += "<a class=\"goods-report\" href=\"/report.htm?id=" + item.id + "\">举报该宝贝</a>";
  html += "</li>\n";
  return html;
}

std::string pagerHtml(const ListingView& view) {
  std::string html = "<div class=\"pager\">";
  if (view.page > 1) html += "<a class=\"prev\" href=\"" + listingHref(view.query, view.page - 1, view.epochInLinks ? view.epoch : 0) + "\">上一页</a>";
  int first = std::max(1, view.page - 4);
  int last = std::min(view.totalPages, first + 8);
  for (int p = first; p <= last; ++p) {
    if (p == view.page) {
      html += view.marked ? "<span class=\"current\">" + std::to_string(p) + "</span>"
                          : "<span class=\"page-now\">" + std::to_string(p) + "</span>";
    } else {
      html += "<a class=\"num\" href=\"" + listingHref(view.query, p, view.epochInLinks ? view.epoch : 0) + "\">" + std::to_string(p) + "</a>";
    }
  }
  if (view.page < view.totalPages) {
    html += "<a class=\"next\" href=\"" + listingHref(view.query, view.page + 1, view.epochInLinks ? view.epoch : 0) + "\">下一页</a>";
  }
  html += "<span class=\"total\">共" + std::to_string(view.totalPages) + "页</span></div>\n";
  return html;
}

// The form sends `q` without a page number, so a new search starts at page 1.
std::string searchBox(const std::string& query) {
  return "<form id=\"J_Search\" action=\"/search\"><input name=\"q\" value=\"" + base::htmlEscape(query) +
         "\"><button type=\"submit\">搜索</button></form>\n";
}

// The slider's geometry is fixed in pixels: the track starts at x 316 + 50 = 366 and y 32 + 138 +
// 110 = 280 in the window, and its 300 px leave the 40 px knob 260 px of travel.
const char kStyle[] =
    "<style>body{margin:0;font:14px sans-serif}#site-nav{background:#f5f5f5;padding:4px 16px}"
    "#site-nav a{margin-right:12px}.item{display:inline-block;width:220px;height:120px;margin:8px;"
    "vertical-align:top;border:1px solid #eee;padding:6px}.item .price{color:#f40;display:block}"
    ".pager a,.pager span{margin:0 4px}.pager .current{font-weight:bold;color:#f40}"
    "#J_Verify{position:fixed;left:0;top:32px;right:0;bottom:0;background:rgba(0,0,0,.35)}"
    "#J_Verify .verify-box{position:absolute;left:316px;top:138px;width:400px;height:220px;background:#fff;"
    "border-radius:6px;box-shadow:0 2px 12px rgba(0,0,0,.3)}"
    "#J_Verify h3{margin:24px 0 8px;text-align:center;font-size:16px}"
    "#J_Verify .verify-hint{margin:0;text-align:center;color:#666}"
    "#nc_track{position:absolute;left:50px;top:110px;width:300px;height:34px;background:#e8e8e8;"
    "line-height:34px;text-align:center;color:#888;user-select:none}"
    "#nc_knob{position:absolute;left:0;top:0;width:40px;height:34px;box-sizing:border-box;background:#fff;"
    "border:1px solid #ccc;line-height:32px;color:#666;cursor:move}"
    "#nc_status{position:absolute;left:50px;top:160px;width:300px;margin:0;text-align:center;color:#f40}</style>";

}  // namespace

std::string listingHref(const std::string& query, int page, int epoch) {
  // "&amp;": the href stands in HTML.
  return "/search?q=" + percentEncode(query) + "&amp;page=" + std::to_string(page) +
         (epoch > 0 ? "&amp;epoch=" + std::to_string(epoch) : "");
}

// The nickname is ignored when logged out, so callers may pass an empty one.
std::string siteHeader(bool loggedIn, const std::string& nickname) {
  if (!loggedIn) {
    return "<div id=\"site-nav\"><a class=\"login\" href=\"/member/login.jhtml\">亲，请登录</a>"
           "<a href=\"/member/register.jhtml\">免费注册</a></div>\n";
  }
  std::string nick = base::htmlEscape(nickname);
  return "<div id=\"site-nav\"><img class=\"avatar\" src=\"/static/avatar.png\" alt=\"" + nick +
         "的头像\"><a class=\"nick\" href=\"/my.htm\">" + nick +
         "</a><a class=\"logout\" href=\"/member/logout.jhtml\">退出</a></div>\n";
}

std::vector<ListingItem> listingItems(const ListingView& view) {
  std::vector<ListingItem> items;
  // Starts at 1, which the ids and the choice of best sellers depend on; a count of zero gives an
  // empty list.
  for (int i = 1; i <= view.items; ++i) items.push_back(makeItem(view, i));
  return items;
}

std::string listingContent(const ListingView& view) {
  std::string html = siteHeader(true, view.nickname) + searchBox(view.query);
  html += view.otherMarkup ? "<ul class=\"goods-list\">\n" : "<div class=\"items\">\n";
  for (const ListingItem& item : listingItems(view))
    html += view.otherMarkup ? otherItemHtml(item, view.reportable) : itemHtml(item, view.reportable);
  html += (view.otherMarkup ? "</ul>\n" : "</div>\n") + pagerHtml(view);
  return html;
}

// Replaces the listing altogether: no items, pager or search box. data-page holds the blocked
// page's number, the one a solving request has to name in its `page` field.
std::string verificationContent(const std::string& nickname, int page) {
  return siteHeader(true, nickname) +
         "<div id=\"J_Verify\"><div class=\"verify-box\"><h3>亲，请拖动滑块完成验证</h3>"
         "<p class=\"verify-hint\">访问太频繁了，请证明您不是机器人</p>"
         "<div id=\"nc_track\" data-page=\"" +
         std::to_string(page) +
         "\">请按住滑块，拖动到最右边<span id=\"nc_knob\">&gt;&gt;</span></div>"
         "<p id=\"nc_status\"></p></div></div>\n";
}

std::string loginRequiredContent(const std::string& query) {
  return siteHeader(false, "") + searchBox(query) +
         "<div class=\"login-required\">请登录后查看搜索结果。<a href=\"/member/login.jhtml\">去登录</a></div>\n";
}

// `content` is inserted unescaped, while the query is escaped here for the title. The scripts live
// in this head alone; content served by itself for a partial request brings none.
std::string searchDocument(const std::string& query, const std::string& content, bool scriptPager, bool slider,
                           bool hang, int page) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
                     base::htmlEscape(query) + " - 淘宝搜索</title>" + kStyle;
  if (scriptPager) html += "<script src=\"/static/pager.js\"></script>";
  if (slider) html += "<script src=\"/static/slider.js\"></script>";
  html += "</head>\n<body>\n<div id=\"page\">" + content + "</div>\n";
  // The picture's answer never ends, so the page's load event never comes.
  if (hang) html += "<img class=\"beacon\" src=\"/static/hang.gif?page=" + std::to_string(page) + "\" width=\"1\" height=\"1\">\n";
  html += "</body></html>\n";
  return html;
}

std::string homeDocument(bool loggedIn, const std::string& nickname) {
  // kStyle is wrapped in std::string because two char arrays cannot be joined with +.
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>淘宝搜索</title>" +
         std::string(kStyle) + "</head>\n<body>\n<div id=\"page\">" + siteHeader(loggedIn, nickname) +
         searchBox("") + "</div>\n</body></html>\n";
}

// Everything is placed at fixed pixels, so the quick login button can be found by position: its
// left edge is 785 + 1 + 40 = 826 and its top 230 + 1 + 180 = 411, counting the box's border,
// which puts its centre at 958, 433.
std::string loginDocument(bool loggedIn, const std::string& nickname, bool quickLoginOffered, bool failed) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>淘宝网 - 登录</title>"
      "<style>html,body{margin:0;padding:0}body{width:1200px;height:800px;position:relative;font:14px sans-serif}"
      "#site-nav{position:absolute;left:0;top:0;padding:4px 16px}#site-nav a{margin-right:12px}"
      "#login-box{position:absolute;left:785px;top:230px;width:344px;height:356px;box-sizing:border-box;"
      "border:1px solid #ddd;padding:24px;background:#fff}"
      "#login-box h3{margin:0 0 16px}"
      "#J_SubmitQuick{position:absolute;left:40px;top:180px;width:264px;height:44px;font-size:16px;"
      "background:#f40;color:#fff;border:0;border-radius:4px;cursor:pointer}"
      "</style></head>\n<body>\n";
  html += siteHeader(loggedIn, nickname);
  html += "<div id=\"login-box\">";
  // Being logged in takes precedence over an offered quick login in the choice of heading.
  if (loggedIn) {
    html += "<h3>您已登录</h3><p class=\"hint\">当前账号：" + base::htmlEscape(nickname) + "</p>";
  } else if (quickLoginOffered) {
    html += "<h3>快速登录</h3><p class=\"hint\">检测到本机已登录的淘宝账号：" + base::htmlEscape(nickname) + "</p>";
  } else {
    html += "<h3>密码登录</h3><p class=\"hint\">未检测到本机已登录的淘宝账号</p>"
            "<p><input name=\"loginId\" placeholder=\"会员名/邮箱/手机号\"></p>"
            "<p><input name=\"password\" type=\"password\" placeholder=\"请输入登录密码\"></p>";
  }
  if (failed) html += "<p class=\"error\">快速登录失败，请使用密码登录</p>";
  // Depends on the offer alone, so the button is also there for a visitor who is already logged
  // in.
  if (quickLoginOffered) {
    html += "<form method=\"post\" action=\"/member/quick_login.do\">"
            "<button id=\"J_SubmitQuick\" type=\"submit\">快速登录</button></form>";
  }
  html += "</div>\n</body></html>\n";
  return html;
}

}  // namespace marketsim
