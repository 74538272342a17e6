#include "controller/farm/dashboard/dashboard_server.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <httplib.h>

#include <atomic>

#include "controller/farm/dashboard/change_feed.h"
#include "controller/farm/dashboard/connection_pool.h"
#include "controller/farm/dashboard/dashboard_actions.h"
#include "controller/farm/dashboard/dashboard_assets.h"
#include "controller/farm/dashboard/detail_documents.h"
#include "controller/farm/dashboard/overview_document.h"

namespace controller::farm {
namespace {

constexpr const char* kSessionCookie = "farm_dashboard_session";
constexpr const char* kAuthCookie = "farm_dashboard_auth";
constexpr const char* kCsp =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "font-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
constexpr size_t kMaxBody = 16 * 1024;
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

std::string hex(const unsigned char* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(bytes)) != 1) return "";
  return hex(buffer.data(), bytes);
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie(const httplib::Request& request, const std::string& name) {
  const std::string header = request.get_header_value("Cookie");
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

void sendJson(httplib::Response& response, int status, const nlohmann::json& document) {
  response.status = status;
  response.set_content(document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  sendJson(response, status, {{"error", message}});
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

struct DashboardServer::State {
  explicit State(const DashboardSettings& s) : settings(s), pool(s.db), feed(s.db) {}

  std::string sign(const std::string& what) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(what.data()), what.size(), mac, &size);
    return hex(mac, size);
  }
  std::string csrfFor(const std::string& session) const { return sign("csrf:" + session); }
  // A session id is ours when it carries our signature: no table to fill.
  bool validSession(const std::string& session) const {
    const size_t dot = session.find('.');
    return dot != std::string::npos && sameText(session.substr(dot + 1), sign("session:" + session.substr(0, dot)));
  }
  std::string newSession() const {
    const std::string id = randomHex(16);
    return id + "." + sign("session:" + id);
  }
  bool authorized(const httplib::Request& request) const {
    if (settings.token.empty()) return true;
    const std::string bearer = request.get_header_value("Authorization");
    if (bearer.rfind("Bearer ", 0) == 0 && sameText(bearer.substr(7), settings.token)) return true;
    return sameText(cookie(request, kAuthCookie), sign("login"));
  }

  // The session of a page request, made and set as a cookie when missing.
  std::string sessionOf(const httplib::Request& request, httplib::Response& response) const {
    std::string session = cookie(request, kSessionCookie);
    if (validSession(session)) return session;
    session = newSession();
    response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session +
                                          "; Path=/; HttpOnly; SameSite=Strict");
    return session;
  }

  DashboardSettings settings;
  std::string secret = randomHex(32);
  ConnectionPool pool;
  ChangeFeed feed;
  httplib::Server http;
  std::atomic<int> streams{0};
};

DashboardServer::DashboardServer(DashboardSettings settings) : state_(std::make_unique<State>(settings)) {}
DashboardServer::~DashboardServer() = default;

Status DashboardServer::bind() {
  State& s = *state_;
  httplib::Server& http = s.http;
  const int threads = std::max(4, s.settings.threads);
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  http.set_payload_max_length(kMaxBody);
  http.set_read_timeout(5, 0);
  http.set_write_timeout(5, 0);
  http.set_keep_alive_timeout(2);
  http.set_keep_alive_max_count(50);
  http.set_default_headers({
      {"Content-Security-Policy", kCsp},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"Cache-Control", "no-store"},
  });

  http.set_pre_routing_handler([&s](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/login" || request.path == "/app.css") return httplib::Server::HandlerResponse::Unhandled;
    if (s.authorized(request)) return httplib::Server::HandlerResponse::Unhandled;
    if (request.method == "GET" && request.path.rfind("/api/", 0) != 0) {
      response.status = 303;
      response.set_header("Location", "/login");
    } else {
      sendError(response, 401, "log in first (a bearer token or the login form)");
    }
    return httplib::Server::HandlerResponse::Handled;
  });

  http.Get("/login", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(loginPage(false), "text/html; charset=utf-8");
  });
  http.Post("/login", [&s](const httplib::Request& request, httplib::Response& response) {
    if (!s.settings.token.empty() && sameText(request.get_param_value("token"), s.settings.token)) {
      response.status = 303;
      response.set_header("Set-Cookie", std::string(kAuthCookie) + "=" + s.sign("login") +
                                            "; Path=/; HttpOnly; SameSite=Strict");
      response.set_header("Location", "/");
      return;
    }
    response.status = 403;
    response.set_content(loginPage(true), "text/html; charset=utf-8");
  });

  // Every view is the same page; its script reads the path.
  auto page = [&s](const httplib::Request& request, httplib::Response& response) {
    const std::string session = s.sessionOf(request, response);
    response.set_content(indexPage(s.csrfFor(session)), "text/html; charset=utf-8");
  };
  http.Get("/", page);
  http.Get(R"(/job/\d{1,15})", page);
  http.Get(R"(/watch/\d{1,15})", page);
  http.Get("/app.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(appScript()), "text/javascript; charset=utf-8");
  });
  http.Get("/app.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(appStyle()), "text/css; charset=utf-8");
  });

  http.Get("/api/overview", [&s](const httplib::Request&, httplib::Response& response) {
    StatusOr<ConnectionPool::Loan> db = s.pool.borrow();
    if (!db.ok()) return sendError(response, 503, db.status().message());
    const StatusOr<nlohmann::json> document = readOverview(**db);
    if (!document.ok()) return sendError(response, 503, document.status().message());
    sendJson(response, 200, *document);
  });

  // A document read through a loan of the pool: 404 when it names nothing.
  auto detail = [&s](httplib::Response& response,
                     const std::function<StatusOr<std::optional<nlohmann::json>>(PgConnection&)>& read) {
    StatusOr<ConnectionPool::Loan> db = s.pool.borrow();
    if (!db.ok()) return sendError(response, 503, db.status().message());
    const StatusOr<std::optional<nlohmann::json>> document = read(**db);
    if (!document.ok()) return sendError(response, 503, document.status().message());
    if (!*document) return sendError(response, 404, "no such thing in the farm");
    sendJson(response, 200, **document);
  };
  http.Get(R"(/api/jobs/(\d{1,15}))", [detail](const httplib::Request& request, httplib::Response& response) {
    const long long job = std::stoll(request.matches[1]);
    detail(response, [job](PgConnection& db) { return readJobDocument(db, job); });
  });
  http.Get(R"(/api/watches/(\d{1,15}))", [detail](const httplib::Request& request, httplib::Response& response) {
    const long long watch = std::stoll(request.matches[1]);
    detail(response, [watch](PgConnection& db) { return readWatchDocument(db, watch); });
  });
  http.Get(R"(/api/watches/(\d{1,15})/items/([^/]{1,200}))",
           [detail](const httplib::Request& request, httplib::Response& response) {
             const long long watch = std::stoll(request.matches[1]);
             const std::string item = httplib::detail::decode_url(request.matches[2], false);
             detail(response, [watch, item](PgConnection& db) { return readWatchItemSeries(db, watch, item); });
           });
  // A stored page as plain text: never rendered as a page (nosniff).
  // A waiting account's latest snapshot, by its worker's number.
  http.Get(R"(/api/snapshots/(\d{1,15})\.png)", [&s](const httplib::Request& request, httplib::Response& response) {
    StatusOr<ConnectionPool::Loan> db = s.pool.borrow();
    if (!db.ok()) return sendError(response, 503, db.status().message());
    PgResult found = (**db).exec(
        "SELECT encode(s.png, 'hex') FROM farm.snapshots s JOIN farm.workers w ON w.instance = s.instance "
        "WHERE w.id = $1",
        {std::stoll(request.matches[1])});
    if (!found.ok()) return sendError(response, 503, found.error());
    if (found.rows() == 0) return sendError(response, 404, "no snapshot for this worker");
    const std::string hex = found.text(0, 0);
    std::string png(hex.size() / 2, '\0');
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i < png.size(); ++i) png[i] = static_cast<char>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
    response.set_content(png, "image/png");
  });
  http.Get(R"(/api/jobs/(\d{1,15})/pages/(\d{1,6})/html)", [&s](const httplib::Request& request, httplib::Response& response) {
    StatusOr<ConnectionPool::Loan> db = s.pool.borrow();
    if (!db.ok()) return sendError(response, 503, db.status().message());
    const StatusOr<std::optional<std::string>> html =
        readPageHtml(**db, std::stoll(request.matches[1]), std::stoi(request.matches[2]));
    if (!html.ok()) return sendError(response, 503, html.status().message());
    if (!*html) return sendError(response, 404, "no such page");
    response.set_header("Content-Disposition", "inline; filename=\"page.txt\"");
    response.set_content(**html, "text/plain; charset=utf-8");
  });

  // One event per change the feed saw, and a comment now and then so that
  // a closed browser is noticed; at most half the threads stream at once,
  // so that the views always have threads left.
  http.Get("/api/events", [&s, threads](const httplib::Request&, httplib::Response& response) {
    if (s.streams.fetch_add(1) >= threads / 2) {
      s.streams.fetch_sub(1);
      return sendError(response, 503, "too many open event streams");
    }
    response.set_header("X-Accel-Buffering", "no");
    auto seen = std::make_shared<unsigned long long>(s.feed.version());
    auto first = std::make_shared<bool>(true);
    response.set_chunked_content_provider(
        "text/event-stream",
        [&s, seen, first](size_t, httplib::DataSink& sink) {
          std::string event;
          if (*first) {
            *first = false;
            event = "retry: 1000\nevent: hello\ndata: " + std::to_string(*seen) + "\n\n";
          } else {
            const unsigned long long now =
                s.feed.waitForChange(*seen, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveEvery));
            if (s.feed.stopped()) return false;
            if (now != *seen) {
              *seen = now;
              event = "event: change\ndata: " + std::to_string(now) + "\n\n";
            } else {
              event = ": still here\n\n";
            }
          }
          return sink.write(event.data(), event.size()) && sink.is_writable();
        },
        [&s](bool) { s.streams.fetch_sub(1); });
  });

  http.Post(R"(/api/actions/([a-z]+)/(\d{1,15}))", [&s](const httplib::Request& request, httplib::Response& response) {
    const std::string session = cookie(request, kSessionCookie);
    if (!s.validSession(session) || !sameText(request.get_header_value("X-CSRF-Token"), s.csrfFor(session))) {
      return sendError(response, 403, "the request lacks this session's token; reload the page");
    }
    DashboardAction action{request.matches[1], std::stoll(request.matches[2]), request.remote_addr,
                           session.substr(0, session.find('.'))};
    StatusOr<ConnectionPool::Loan> db = s.pool.borrow();
    if (!db.ok()) return sendError(response, 503, db.status().message());
    const StatusOr<ActionResult> result = performAction(**db, action);
    if (!result.ok()) {
      return sendError(response, result.status().kind() == StatusKind::kUsage ? 404 : 503, result.status().message());
    }
    sendJson(response, result->done ? 200 : 409, {{"done", result->done}, {"message", result->message}});
  });

  http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      sendError(response, response.status, response.status == 404 ? "no such page" : "bad request");
    }
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    sendError(response, 500, "the dashboard failed on this request");
  });

  port_ = s.settings.port == 0 ? http.bind_to_any_port(s.settings.host)
                               : (http.bind_to_port(s.settings.host, s.settings.port) ? s.settings.port : -1);
  if (port_ <= 0) return Status::failure("cannot listen on " + s.settings.host + ":" + std::to_string(s.settings.port));
  s.feed.start();
  return {};
}

void DashboardServer::run() { state_->http.listen_after_bind(); }

void DashboardServer::stop() {
  state_->feed.stop();  // ends the event streams, which hold threads
  state_->http.stop();
}

}  // namespace controller::farm
