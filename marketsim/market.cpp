#include "marketsim/market.h"

#include <algorithm>
#include <optional>

#include "base/number_text.h"
#include "marketsim/market_pages.h"
#include "marketsim/static_files.h"
#include "marketsim/url_query.h"

namespace marketsim {
namespace {

// 303 makes the browser fetch the target with GET, even after the POST of a quick login.
HttpResponse redirect(const std::string& location) {
  HttpResponse response;
  response.status = 303;
  response.contentType.clear();
  response.headers.emplace_back("Location", location);
  return response;
}

HttpResponse methodNotAllowed(const char* allow) {
  HttpResponse response = errorResponse(405);
  response.headers.emplace_back("Allow", allow);
  return response;
}

// HEAD is routed like GET; the server leaves the body out when it serializes the answer.
bool isRead(const HttpRequest& request) { return request.method == "GET" || request.method == "HEAD"; }

// With 100 pages, "250" becomes 100, while "0" or text that does not parse becomes 1. `totalPages`
// must be at least 1, since clamp needs its lower bound not to exceed the upper.
int pageNumber(const std::string& query, int totalPages) {
  std::string text = queryValue(query, "page");
  std::optional<long> page = base::parseDecimal(text, 0, 9999999);
  return page ? std::clamp(static_cast<int>(*page), 1, totalPages) : 1;
}

// A solved wall, by epoch and page: a wall of one epoch's clock is another
// wall than the same page's in the next epoch.
long long wallKey(int epoch, int page) { return static_cast<long long>(epoch) * 10000000LL + page; }

}  // namespace

ListingView listingViewFor(const MarketOptions& options, const std::string& queryString, int epoch) {
  ListingView view;
  view.query = queryValue(queryString, "q");
  view.page = pageNumber(queryString, options.totalPages);
  view.totalPages = options.totalPages;
  view.items = options.itemsPerPage;
  view.marked = !options.unmarkedPages.contains(view.page);
  view.reportable = !options.unreportablePages.contains(view.page);
  view.nickname = options.nickname;
  const std::optional<long> asked = base::parseDecimal(queryValue(queryString, "epoch"), 0, 1000000);
  view.epoch = asked ? static_cast<int>(*asked) : epoch;
  view.epochInLinks = asked.has_value();
  view.variant = options.variant;
  view.otherMarkup = view.epoch > 0 && options.otherMarkupEpochs.contains(view.epoch);
  return view;
}

Market::Market(MarketOptions options)
    : options_(std::move(options)), epoch_(options_.epoch), random_(std::random_device{}()) {}

// Two 64-bit draws give 16 hex digits each, 32 in total, lowest four bits first: bits ending in
// 0x2F start with "f2".
std::string Market::newSessionId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 2; ++i) {
    uint64_t bits = random_();
    for (int k = 0; k < 16; ++k, bits >>= 4) id += kHex[bits & 0xF];
  }
  return id;
}

// An unknown id gives null, never a new session. The pointer refers into `sessions_` and stays
// valid until that session is erased; a rehash does not move it.
Market::Session* Market::sessionOf(const HttpRequest& request) {
  std::string id = request.cookie("sid");
  if (id.empty()) return nullptr;
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

HttpResponse Market::handle(const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "/search" || path == "/search/part") {
    if (!isRead(request)) return methodNotAllowed("GET, HEAD");
    return search(request, path == "/search/part");
  }
  if (path == "/") {
    if (!isRead(request)) return methodNotAllowed("GET, HEAD");
    Session* session = sessionOf(request);
    HttpResponse response;
    response.body = homeDocument(session && session->loggedIn, options_.nickname);
    return response;
  }
  if (path == "/member/login.jhtml") {
    if (!isRead(request)) return methodNotAllowed("GET, HEAD");
    return loginPage(request);
  }
  if (path == "/member/quick_login.do") {
    if (request.method != "POST") return methodNotAllowed("POST");
    return quickLogin(request);
  }
  if (path == "/member/logout.jhtml") {
    if (!isRead(request)) return methodNotAllowed("GET, HEAD");
    return logout(request);
  }
  if (path == "/verify/slide") {
    if (request.method != "POST") return methodNotAllowed("POST");
    return solveWall(request);
  }
  if (path == "/sim/epoch") {
    if (request.method != "POST" && !isRead(request)) return methodNotAllowed("GET, HEAD, POST");
    return epoch(request);
  }
  if (path == "/static/hang.gif") {
    if (!isRead(request)) return methodNotAllowed("GET, HEAD");
    HttpResponse response;
    response.contentType = "image/gif";
    response.body = std::string(1024, '\0');
    response.body.replace(0, 6, "GIF89a");
    response.hang = true;
    return response;
  }
  if (const StaticFile* file = findStaticFile(path)) {
    if (!isRead(request)) return methodNotAllowed("GET, HEAD");
    HttpResponse response;
    response.contentType = file->contentType;
    response.body = std::string(file->bytes);
    return response;
  }
  return errorResponse(404, path);
}

HttpResponse Market::search(const HttpRequest& request, bool partOnly) {
  const ListingView view = listingViewFor(options_, request.query, epoch_);
  const bool wall = options_.wallPages.contains(view.page) || (view.epoch > 0 && options_.wallEpochs.contains(view.epoch));
  Session* session = sessionOf(request);
  bool loggedIn = session && session->loggedIn;
  if (loggedIn && options_.sessionPages > 0 && session->pagesServed >= options_.sessionPages) {
    session->loggedIn = false;  // the login has run out
    loggedIn = false;
  }
  std::string content;
  bool hang = false;
  if (loggedIn && wall && session->solvedWalls.count(wallKey(options_.wallPages.contains(view.page) ? 0 : view.epoch, view.page)) == 0) {
    content = verificationContent(options_.nickname, view.page);
  } else if (loggedIn) {
    ++session->pagesServed;
    hang = options_.hangPages.contains(view.page);
    content = listingContent(view);
  } else {
    content = loginRequiredContent(view.query);
  }
  HttpResponse response;
  response.body = partOnly ? content
                            : searchDocument(view.query, content, options_.scriptPager,
                                             !options_.wallPages.empty() || !options_.wallEpochs.empty(), hang, view.page);
  response.delayMs = options_.delayMs;
  return response;
}

HttpResponse Market::loginPage(const HttpRequest& request) {
  Session* session = sessionOf(request);
  bool loggedIn = session && session->loggedIn;
  HttpResponse response;
  response.body = loginDocument(loggedIn, options_.nickname, options_.signedInElsewhere,
                                queryValue(request.query, "error") == "1");
  return response;
}

HttpResponse Market::quickLogin(const HttpRequest& request) {
  if (!options_.signedInElsewhere) return redirect("/member/login.jhtml?error=1");
  std::string id = request.cookie("sid");
  // A known session is reused and so keeps its solved walls; an unknown id from the cookie is
  // replaced by a fresh one, never adopted.
  if (id.empty() || sessions_.count(id) == 0) {
    if (sessions_.size() >= kMaxSessions) {
      // Forget the oldest session to stay bounded.
      auto oldest = std::min_element(sessions_.begin(), sessions_.end(),
                                     [](const auto& a, const auto& b) { return a.second.createdAt < b.second.createdAt; });
      sessions_.erase(oldest);
    }
    id = newSessionId();
    // The counter grows with each new session, so the smallest createdAt marks the oldest by
    // creation, not by last use.
    sessions_[id].createdAt = ++sessionCounter_;
  }
  Session& session = sessions_[id];
  session.loggedIn = true;
  // A new login starts the page allowance again.
  session.pagesServed = 0;
  HttpResponse response = redirect("/member/login.jhtml");
  response.headers.emplace_back("Set-Cookie", "sid=" + id + "; Path=/; HttpOnly; SameSite=Lax");
  return response;
}

HttpResponse Market::solveWall(const HttpRequest& request) {
  Session* session = sessionOf(request);
  const std::string text = queryValue(request.body, "page");
  const int page = text.size() <= 7 && text.find_first_not_of("0123456789") == std::string::npos && !text.empty()
                       ? std::atoi(text.c_str())
                       : 0;
  const bool wall = options_.wallPages.contains(page) || (epoch_ > 0 && options_.wallEpochs.contains(epoch_));
  if (!session || !session->loggedIn || page < 1 || !wall)
    return errorResponse(403, "no verification is pending for this page");
  session->solvedWalls.insert(wallKey(options_.wallPages.contains(page) ? 0 : epoch_, page));
  HttpResponse response;
  response.contentType = "application/json";
  response.body = "{\"ok\":true}";
  return response;
}

HttpResponse Market::epoch(const HttpRequest& request) {
  if (request.method == "POST") {
    std::optional<long> epoch = base::parseDecimal(queryValue(request.body, "epoch"), 0, 1000000);
    if (!epoch) return errorResponse(400, "epoch=N with N from 0 to 1000000");
    epoch_ = static_cast<int>(*epoch);
  }
  HttpResponse response;
  response.contentType = "application/json";
  response.body = "{\"epoch\":" + std::to_string(epoch_) + "}";
  return response;
}

HttpResponse Market::logout(const HttpRequest& request) {
  // The session itself remains, with its solved walls, so a later quick login can pick it up
  // again.
  if (Session* session = sessionOf(request)) session->loggedIn = false;
  return redirect("/member/login.jhtml");
}

}  // namespace marketsim
