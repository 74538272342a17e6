#include "agent/app/self_check/check_page_server.h"

#include <httplib.h>

#include <chrono>

#include "base/ascii.h"

namespace agent::app {
namespace {

constexpr std::string_view kPage =
#include "self_check_page.html.inc"
    ;
constexpr std::string_view kFrame =
#include "self_check_frame.html.inc"
    ;
constexpr std::string_view kWorker =
#include "self_check_worker.js.inc"
    ;
constexpr std::string_view kFingerprint =
#include "self_check_fingerprint.js.inc"
    ;

std::string replaced(std::string_view text, std::string_view mark, const std::string& by) {
  std::string result(text);
  if (const size_t at = result.find(mark); at != std::string::npos) result.replace(at, mark.size(), by);
  return result;
}

}  // namespace

CheckPageServer::CheckPageServer() : server_(std::make_unique<httplib::Server>()) {}

CheckPageServer::~CheckPageServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

bool CheckPageServer::start(std::string* error) {
  auto keepHeaders = [this](const httplib::Request& request) {
    RequestHeaders headers;
    for (const auto& [name, value] : request.headers) headers[base::lowerAscii(name)] = value;
    std::lock_guard<std::mutex> lock(mutex_);
    headers_[request.path] = std::move(headers);
  };
  auto serve = [keepHeaders](std::string body, std::string type) {
    return [keepHeaders, body = std::move(body), type = std::move(type)](const httplib::Request& request,
                                                                          httplib::Response& response) {
      keepHeaders(request);
      response.set_header("Cache-Control", "no-store");
      // Asks for the full version list, as guarded sites do.
      response.set_header("Accept-CH", "Sec-CH-UA-Full-Version-List, Sec-CH-UA-Platform-Version, Sec-CH-UA-Arch");
      response.set_content(body, type.c_str());
    };
  };
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    if (error) *error = "cannot listen on 127.0.0.1 for the self-check's page";
    return false;
  }
  const std::string frameUrl = "http://localhost:" + std::to_string(port_) + "/frame";
  server_->Get("/", serve(replaced(kPage, "{{FRAME}}", frameUrl), "text/html; charset=utf-8"));
  server_->Get("/frame", serve(std::string(kFrame), "text/html; charset=utf-8"));
  server_->Get("/worker.js", serve(std::string(kWorker), "text/javascript"));
  server_->Get("/fingerprint.js", serve(std::string(kFingerprint), "text/javascript"));
  for (const char* path : {"/seen", "/reads"}) {
    server_->Post(path, [this, path](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_[path].push_back(request.body);
      }
      reported_.notify_all();
      response.set_content("", "text/plain");
    });
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

std::string CheckPageServer::pageUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::optional<nlohmann::json> CheckPageServer::waitForReport(const std::string& path, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!reported_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return reports_[path].size() >= count; }))
    return std::nullopt;
  nlohmann::json report = nlohmann::json::parse(reports_[path][count - 1], nullptr, /*allow_exceptions=*/false);
  if (report.is_discarded()) return std::nullopt;
  return report;
}

RequestHeaders CheckPageServer::headersOf(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = headers_.find(path);
  return found == headers_.end() ? RequestHeaders{} : found->second;
}

}  // namespace agent::app
