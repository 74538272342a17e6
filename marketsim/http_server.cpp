/*
 * Runs one poll() loop that carries each connection through its phases: reading a request, perhaps
 * waiting out a delay, writing the answer, then reading again, hanging or closing. Received bytes
 * gather in the connection's buffer; serveNext parses one request and calls the handler,
 * startWriting turns the response into bytes and writeTo sends them. The phase decides which
 * events are polled and which step may run. readFrom and writeTo return false to have a connection
 * dropped, but run alone erases it. listen comes before run, which polls the listener's
 * descriptor.
 */
#include "marketsim/http_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace marketsim {

struct HttpServer::Connection {
  // kDelayed holds a finished response until `due`. kHanging and kClosing have sent what they will
  // send and just discard input until the peer closes, or for kClosing until kLingerTime has
  // passed.
  enum class Phase { kReading, kDelayed, kWriting, kHanging, kClosing };

  base::UniqueFd fd;
  Phase phase = Phase::kReading;
  // May hold more than one request; serveNext removes just the bytes the parser consumed.
  std::string in;
  std::string out;
  size_t written = 0;
  HttpResponse response;  // kDelayed: the answer to send at `due`
  bool headOnly = false;
  bool keepAlive = true;
  Clock::time_point due{};
  // Set on accept, on received bytes and on entering kClosing; the idle and linger limits both
  // count from it.
  Clock::time_point lastActivity{};
};

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}
HttpServer::~HttpServer() = default;

bool HttpServer::listen(uint16_t port, std::string* error) { return listener_.open(port, error); }

void HttpServer::run(int stopFd) {
  std::vector<pollfd> fds;
  for (;;) {
    Clock::time_point now = Clock::now();
    // Waking at least once a second lets the idle and linger limits be checked even when no socket
    // has events.
    Clock::time_point wake = now + std::chrono::seconds(1);
    for (auto& connection : connections_) {
      if (connection->phase == Connection::Phase::kDelayed) wake = std::min(wake, connection->due);
    }
    // The cast drops fractions, so 1 ms is added to avoid waking early: 2.7 ms left gives 3. An
    // answer 5 ms overdue gives -4, raised to 0, because a negative timeout would make poll wait
    // without limit.
    int timeoutMs = static_cast<int>(
        std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1));

    fds.clear();
    // Slots 0 and 1 are fixed, so connection i sits at fds[i + 2]. poll ignores a negative
    // descriptor, which is how a stopFd of -1 works.
    fds.push_back({listener_.fd(), POLLIN, 0});
    fds.push_back({stopFd, POLLIN, 0});
    for (auto& connection : connections_) {
      short events = POLLIN;
      if (connection->phase == Connection::Phase::kWriting) events = POLLOUT;
      // A delayed answer waits without reading further requests; hang-ups
      // still show as POLLHUP.
      if (connection->phase == Connection::Phase::kDelayed) events = 0;
      fds.push_back({connection->fd.get(), events, 0});
    }
    int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return;
    if (stopFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) return;
    now = Clock::now();

    // Connections are just marked here; erasing inside the loop would break the pairing of indexes
    // with `fds`.
    std::vector<bool> keep(connections_.size(), true);
    for (size_t i = 0; i < connections_.size(); ++i) {
      Connection& connection = *connections_[i];
      short revents = fds[i + 2].revents;
      if (revents & (POLLERR | POLLNVAL)) {
        keep[i] = false;
        continue;
      }
      if (connection.phase == Connection::Phase::kDelayed) {
        if (revents & POLLHUP) {
          keep[i] = false;  // the browser gave up on the slow page
          continue;
        }
        if (now >= connection.due) startWriting(connection);
      }
      // Input that arrives during writing stays in the socket until the answer is out.
      if ((revents & (POLLIN | POLLHUP)) && connection.phase != Connection::Phase::kWriting) {
        if (!readFrom(connection, now)) {
          keep[i] = false;
          continue;
        }
        if (connection.phase == Connection::Phase::kReading) serveNext(connection, now);
      }
      // Also reached by an answer started a moment ago in this pass, which is tried at once
      // without waiting for POLLOUT.
      if (connection.phase == Connection::Phase::kWriting && !writeTo(connection)) {
        keep[i] = false;
        continue;
      }
      if (connection.phase == Connection::Phase::kReading && now - connection.lastActivity > kIdleTimeout) {
        keep[i] = false;
      }
      if (connection.phase == Connection::Phase::kClosing && now - connection.lastActivity > kLingerTime) {
        keep[i] = false;
      }
    }
    // Going backwards keeps the indexes still to be visited valid after an erase.
    for (size_t i = keep.size(); i-- > 0;) {
      if (!keep[i]) connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Accepting comes last because new connections have no slot in this pass's `fds`.
    if (fds[0].revents & POLLIN) acceptAll(now);
  }
}

void HttpServer::acceptAll(Clock::time_point now) {
  for (;;) {
    base::UniqueFd fd = listener_.accept();
    if (!fd.valid()) return;
    // Above the limit the peer gets one non-blocking attempt at a 503, so a slow peer cannot stall
    // the loop; `fd` then goes out of scope.
    if (connections_.size() >= kMaxConnections) {
      std::string busy = serializeResponse(errorResponse(503, "too many connections"), false, false);
      ssize_t ignored = ::send(fd.get(), busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)ignored;
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    connection->lastActivity = now;
    connections_.push_back(std::move(connection));
  }
}

bool HttpServer::readFrom(Connection& connection, Clock::time_point now) {
  char buffer[16384];
  // Reads until the socket is empty, so the descriptor must be non-blocking; otherwise recv would
  // stall every connection.
  for (;;) {
    ssize_t n = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      connection.lastActivity = now;
      // A hanging answer ignores whatever else the peer sends; elsewhere the
      // parser's bounds cut an oversized request short.
      if (connection.phase == Connection::Phase::kHanging || connection.phase == Connection::Phase::kClosing) continue;
      connection.in.append(buffer, static_cast<size_t>(n));
      if (connection.in.size() > RequestParser::kMaxHeadBytes + RequestParser::kMaxBodyBytes + 4096) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Closed by the peer: a request still buffered is answered no more.
    return false;
  }
}

void HttpServer::serveNext(Connection& connection, Clock::time_point now) {
  if (connection.in.empty()) return;
  RequestParser parser;
  HttpRequest request;
  size_t consumed = 0;
  int errorStatus = 400;
  switch (parser.parse(connection.in, request, consumed, errorStatus)) {
    case RequestParser::Outcome::kIncomplete:
      return;
    case RequestParser::Outcome::kError:
      // After a malformed request the start of the next one is unknown, so the buffered bytes are
      // dropped and the connection ends after the answer.
      connection.in.clear();
      connection.response = errorResponse(errorStatus);
      connection.response.close = true;
      connection.headOnly = false;
      connection.keepAlive = false;
      if (log_) log_->write("bad request -> " + std::to_string(errorStatus));
      startWriting(connection);
      return;
    case RequestParser::Outcome::kComplete:
      break;
  }
  connection.in.erase(0, consumed);
  // Runs on the loop's own thread: no other connection is served until the handler returns.
  connection.response = handler_(request);
  connection.headOnly = request.method == "HEAD";
  connection.keepAlive = request.keepAlive();
  if (log_) {
    std::string line = request.method + " " + request.target + " -> " + std::to_string(connection.response.status);
    if (connection.response.delayMs > 0) line += " after " + std::to_string(connection.response.delayMs) + " ms";
    if (connection.response.hang) line += " (never finishes)";
    log_->write(line);
  }
  if (connection.response.delayMs > 0) {
    connection.phase = Connection::Phase::kDelayed;
    connection.due = now + std::chrono::milliseconds(connection.response.delayMs);
    return;
  }
  startWriting(connection);
}

// The response stays in the connection, since writeTo still needs its hang and close flags once
// the bytes are sent.
void HttpServer::startWriting(Connection& connection) {
  connection.out = serializeResponse(connection.response, connection.headOnly, connection.keepAlive);
  connection.written = 0;
  connection.phase = Connection::Phase::kWriting;
}

bool HttpServer::writeTo(Connection& connection) {
  while (connection.written < connection.out.size()) {
    ssize_t n = ::send(connection.fd.get(), connection.out.data() + connection.written,
                       connection.out.size() - connection.written, MSG_NOSIGNAL);
    if (n > 0) {
      connection.written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket's buffer is full; the phase stays kWriting and sending resumes at `written` on
    // POLLOUT.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  connection.out.clear();
  // A HEAD answer has no body to leave unfinished, so `hang` does not apply to it.
  if (connection.response.hang && !connection.headOnly) {
    connection.phase = Connection::Phase::kHanging;
    connection.in.clear();
    return true;
  }
  if (connection.response.close || !connection.keepAlive) {
    // Closing at once with unread bytes from the peer would reset the
    // connection and could destroy the answer in flight: end our side, then
    // read until the peer closes too.
    ::shutdown(connection.fd.get(), SHUT_WR);
    connection.phase = Connection::Phase::kClosing;
    connection.lastActivity = Clock::now();
    connection.in.clear();
    return true;
  }
  connection.phase = Connection::Phase::kReading;
  connection.response = HttpResponse();
  // Bytes already in `in` raise no new POLLIN, so they must be parsed here. The recursion below
  // goes on until a request is incomplete, an answer is delayed or the socket is full.
  serveNext(connection, Clock::now());  // a pipelined request may be waiting
  if (connection.phase == Connection::Phase::kWriting) return writeTo(connection);
  return true;
}

}  // namespace marketsim
