// The simulator's HTML, in UTF-8. What the agent looks for in a page body:
// "退出" and the avatar's alt="<nick>的头像" when logged in, "亲，请登录"
// when not, the pager's <span class="current">N</span>, a "下一页" link and
// "举报该宝贝" on every listed item.
#pragma once

#include <string>
#include <vector>

namespace marketsim {

struct ListingView {
  std::string query;  // decoded, UTF-8
  int page = 1;
  int totalPages = 100;
  int items = 44;
  bool marked = true;      // the pager shows <span class="current">N</span>
  bool reportable = true;  // items carry "举报该宝贝"
  bool hang = false;       // the page holds a picture that never finishes loading
  std::string nickname;    // the logged-in account
  int epoch = 0;           // the listings' clock (market_epochs.h); 0: the market that never changes
  long variant = 0;        // which of many markets moves with the clock
  bool epochInLinks = false;  // the page was asked for with epoch=N, and its pager links keep it
  bool otherMarkup = false;   // items stand in another mark-up, which the built-in rules do not find
};

// One listed item as a reader sees it: texts in UTF-8, unescaped.
struct ListingItem {
  std::string id;        // the item element's data-id
  std::string title;
  std::string href;      // the title link's href, relative to the site
  std::string price;     // "¥222.89"
  long priceCents = 0;   // 22289
  std::string sales;     // "4047人付款", "2.3万+人付款"
  long salesCount = 0;   // 4047, 23000
  std::string location;  // "杭州"
  std::string shop;      // may hold "&", quotes and commas
};

// The items of a listing page, in page order: the one generator behind both
// the page's HTML and `marketsim --dump-items`.
std::vector<ListingItem> listingItems(const ListingView& view);

// The address of listing page `page` for `query`; with `epoch` above 0, one
// that asks for that epoch.
std::string listingHref(const std::string& query, int page, int epoch = 0);

// The site header: log-out link and avatar, or the log-in prompt.
std::string siteHeader(bool loggedIn, const std::string& nickname);

// What stands inside <div id="page"> of a listing: header, search box,
// items and pager. The script pager swaps exactly this part.
std::string listingContent(const ListingView& view);

// The same part when the site asks a logged-in visitor to prove a person is
// there before it shows listing page `page`: the header with "退出" stays, a
// verification layer covers the rest, with no listing and no pager. Its
// slider (static/slider.js) is a 300x34 track whose 40x34 knob starts at
// 366,280 of the page, so in the view the knob's centre is at 386,297 and a
// drag must carry it 260 pixels to the right.
std::string verificationContent(const std::string& nickname, int page);

// The same part for a visitor who is not logged in: header and a prompt.
std::string loginRequiredContent(const std::string& query);

// A whole search page around `content`.
// `slider` loads the verification slider's script (for any page that may
// show it, also after the script pager swapped it in).
std::string searchDocument(const std::string& query, const std::string& content, bool scriptPager, bool slider,
                           bool hang, int page);

// The site's home page: header and search box, no listing. It tells a
// logged-in visitor from another without serving a listing page.
std::string homeDocument(bool loggedIn, const std::string& nickname);

// The member login page. The quick-login button sits inside the part of a
// 1200x800 view that the agent's login window shows (785..1129, 230..586).
std::string loginDocument(bool loggedIn, const std::string& nickname, bool quickLoginOffered, bool failed);

}  // namespace marketsim
