// HTTP/1.1 requests and responses as the simulator sees them, and the
// incremental, bounded request parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marketsim {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // decoded path, without the query
  std::string query;   // raw query, without "?"
  int minorVersion = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // The first header named `name` (lower case); empty when absent.
  std::string header(std::string_view name) const;
  // The value of cookie `name` from the Cookie headers; empty when absent.
  std::string cookie(std::string_view name) const;
  // Whether the connection stays open after the answer.
  bool keepAlive() const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  std::string body;
  int delayMs = 0;     // answer only after this long
  bool hang = false;   // send the head and a few body bytes, then never finish
  bool close = false;  // close the connection after the answer
};

// The status line's reason phrase ("OK", "Not Found", ...).
const char* reasonPhrase(int status);

// Head and body as bytes. `headOnly` leaves the body out (HEAD). For a
// hanging response only the first `hangBytes` bytes of the body are included.
std::string serializeResponse(const HttpResponse& response, bool headOnly, bool keepAlive,
                              size_t hangBytes = 16);

// A plain error page.
HttpResponse errorResponse(int status, std::string_view detail = {});

class RequestParser {
 public:
  static constexpr size_t kMaxHeadBytes = 16 * 1024;
  static constexpr size_t kMaxBodyBytes = 16 * 1024;

  enum class Outcome { kIncomplete, kComplete, kError };

  // Parses one request from the start of `buffer`. On kComplete `request`
  // is filled and `consumed` says how many bytes it took; on kError
  // `errorStatus` is the status to answer with (400, 413, 431, 501, 505).
  Outcome parse(std::string_view buffer, HttpRequest& request, size_t& consumed, int& errorStatus) const;
};

}  // namespace marketsim
