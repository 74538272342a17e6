/*
 * Reads HTTP/1.x requests from a byte buffer and writes responses as text. RequestParser::parse
 * keeps no state between calls, so after kIncomplete it must be given the same bytes again
 * together with the new ones. It finds the end of the head, hands the first line to
 * parseRequestLine, collects the headers with lower-cased names and then takes a body of the
 * announced length. header(), cookie() and keepAlive() work on those collected headers, so a name
 * passed to header() must be lower case.
 */
#include "marketsim/http_message.h"

#include "base/ascii.h"
#include "marketsim/url_query.h"

namespace marketsim {
namespace {

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parseRequestLine(std::string_view line, HttpRequest& request, int& errorStatus) {
  // Preset for the checks below and replaced by 505 only for another major version. It stays 400
  // on success too, so it means something only after a failure.
  errorStatus = 400;
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return false;
  size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed: in "GET /a HTTP/1.1" they stand at 3 and 6, which leaves "/a"
  // as the target.
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1 || line.find(' ', sp2 + 1) != std::string_view::npos)
    return false;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  for (char c : method)
    if (!isTokenChar(c)) return false;
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7F) return false;
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
      version[5] > '9' || version[7] < '0' || version[7] > '9')
    return false;
  if (version[5] != '1') {
    errorStatus = 505;
    return false;
  }
  // Origin form; an absolute form is reduced to its path.
  if (target.substr(0, 7) == "http://") {
    size_t slash = target.find('/', 7);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  if (target.empty() || target.front() != '/') return false;
  request.method = std::string(method);
  request.target = std::string(target);
  request.minorVersion = version[7] - '0';
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  size_t hash = path.find('#');
  // Decoded only after the split, so an encoded "%3F" cannot start a query; the query itself is
  // kept undecoded.
  request.path = percentDecode(path.substr(0, hash), false);
  request.query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
  size_t queryHash = request.query.find('#');
  if (queryHash != std::string::npos) request.query.resize(queryHash);
  return true;
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return {};
}

std::string HttpRequest::cookie(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key != "cookie") continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view pair = trim(rest.substr(0, semi));
      size_t eq = pair.find('=');
      // The first "=" ends the name, so a value may hold more of them. For "a=1; b=2" the second
      // round trims " b=2" and yields "2" for b.
      if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
      if (semi == std::string_view::npos) break;
      rest.remove_prefix(semi + 1);
    }
  }
  return {};
}

bool HttpRequest::keepAlive() const {
  std::string connection = header("connection");
  for (char& c : connection) c = base::asciiLower(c);
  // "close" wins over "keep-alive"; without either, HTTP/1.0 closes and later minor versions stay
  // open.
  if (connection.find("close") != std::string::npos) return false;
  if (minorVersion == 0) return connection.find("keep-alive") != std::string::npos;
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string serializeResponse(const HttpResponse& response, bool headOnly, bool keepAlive, size_t hangBytes) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
  // The full body size is announced even when headOnly or hang leaves bytes out. With a body of
  // 100 bytes, hang set and hangBytes 10, the client gets 10 bytes and is left waiting for 90
  // more.
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += keepAlive && !response.close ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  if (headOnly) return out;
  if (response.hang) out.append(response.body, 0, std::min(hangBytes, response.body.size()));
  else out += response.body;
  return out;
}

HttpResponse errorResponse(int status, std::string_view detail) {
  HttpResponse response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body = std::to_string(status) + " " + reasonPhrase(status);
  if (!detail.empty()) response.body += ": " + std::string(detail);
  response.body += "\n";
  // parse() sets no `consumed` on an error, so the start of the next request is unknown and the
  // connection has to close. 404 and 405 leave it open.
  if (status >= 400 && status != 404 && status != 405) response.close = true;
  return response;
}

RequestParser::Outcome RequestParser::parse(std::string_view buffer, HttpRequest& request, size_t& consumed,
                                            int& errorStatus) const {
  // Empty lines before a request are allowed.
  size_t start = 0;
  while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
  size_t headEnd = std::string_view::npos, bodyStart = 0;
  for (size_t i = start; i < buffer.size(); ++i) {
    // The head ends at a line feed followed by an empty line, written as LF or CRLF. headEnd is
    // that first line feed, so the last header line may still carry its CR, which is removed
    // below.
    if (buffer[i] != '\n') continue;
    if (i + 1 < buffer.size() && buffer[i + 1] == '\n') {
      headEnd = i;
      bodyStart = i + 2;
      break;
    }
    if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') {
      headEnd = i;
      bodyStart = i + 3;
      break;
    }
  }
  if (headEnd == std::string_view::npos) {
    // Fails early, so that a head without an end cannot keep the buffer growing.
    if (buffer.size() - start > kMaxHeadBytes) {
      errorStatus = 431;
      return Outcome::kError;
    }
    return Outcome::kIncomplete;
  }
  if (headEnd - start > kMaxHeadBytes) {
    errorStatus = 431;
    return Outcome::kError;
  }

  request = HttpRequest();
  std::string_view head = buffer.substr(start, headEnd - start);
  bool first = true;
  bool haveLength = false;
  size_t contentLength = 0;
  while (!head.empty()) {
    size_t eol = head.find('\n');
    std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (unsigned char c : line) {
      if (c == 0 || c == '\r') {
        errorStatus = 400;
        return Outcome::kError;
      }
    }
    if (first) {
      first = false;
      if (!parseRequestLine(line, request, errorStatus)) return Outcome::kError;
      continue;
    }
    size_t colon = line.find(':');
    errorStatus = 400;
    if (colon == std::string_view::npos || colon == 0) return Outcome::kError;
    std::string name(line.substr(0, colon));
    for (char& c : name) {
      if (!isTokenChar(c)) return Outcome::kError;  // also rejects folded lines
      c = base::asciiLower(c);
    }
    std::string value(trim(line.substr(colon + 1)));
    if (name == "content-length") {
      size_t length = 0;
      // At most nine digits keep the value below 1000000000, so the sum cannot overflow; "42"
      // builds up as 4, then 42.
      if (value.empty() || value.size() > 9) return Outcome::kError;
      for (char c : value) {
        if (c < '0' || c > '9') return Outcome::kError;
        length = length * 10 + static_cast<size_t>(c - '0');
      }
      // Repeated lengths are accepted only when they agree.
      if (haveLength && length != contentLength) return Outcome::kError;
      haveLength = true;
      contentLength = length;
    } else if (name == "transfer-encoding") {
      // Bodies are measured by Content-Length alone, so any transfer coding is refused.
      errorStatus = 501;
      return Outcome::kError;
    }
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  if (request.minorVersion == 1 && request.header("host").empty()) {
    errorStatus = 400;
    return Outcome::kError;
  }
  // Checked before waiting for the body, so an oversized request fails as soon as its head is
  // complete.
  if (contentLength > kMaxBodyBytes) {
    errorStatus = 413;
    return Outcome::kError;
  }
  // Without a Content-Length the length is 0, so the request never waits here.
  if (buffer.size() - bodyStart < contentLength) return Outcome::kIncomplete;
  request.body = std::string(buffer.substr(bodyStart, contentLength));
  // Counts skipped blank lines, head and body; bytes beyond it belong to the next request.
  consumed = bodyStart + contentLength;
  return Outcome::kComplete;
}

}  // namespace marketsim
