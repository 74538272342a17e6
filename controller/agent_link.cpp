#include "controller/agent_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"

namespace controller {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Reading stops after this much per connection and round, so one busy
// connection cannot starve the timers.
constexpr size_t kReadBudget = 4 * 1024 * 1024;
// More simultaneous connections than the agent ever makes: the oldest goes.
constexpr size_t kMaxConnections = 8;
constexpr char kKeepAlive[] = "A0000";

LinkEvent makeEvent(LinkEventKind kind, int connection = 0, Clock::time_point at = Clock::now()) {
  LinkEvent event;
  event.kind = kind;
  event.connection = connection;
  event.at = at;
  return event;
}

LinkEvent readableEvent(int fd) {
  LinkEvent event = makeEvent(LinkEventKind::kReadable);
  event.fd = fd;
  return event;
}

}  // namespace

struct AgentLink::Connection {
  base::UniqueFd fd;
  int id = 0;
  AgentStreamReader reader;
  bool polled = false;
  bool pendingIdleFlush = false;
  Clock::time_point lastData{};

  Connection(base::UniqueFd socket, int number, uint64_t maxPage)
      : fd(std::move(socket)), id(number), reader(maxPage) {}
};

AgentLink::AgentLink(LinkOptions options) : options_(options) {}
AgentLink::~AgentLink() = default;

bool AgentLink::listen(std::string* error) { return listener_.open(options_.port, error); }

void AgentLink::unwatch(int fd) { watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end()); }

AgentLink::Connection* AgentLink::newest() {
  return connections_.empty() ? nullptr : connections_.back().get();
}

const AgentLink::Connection* AgentLink::newest() const {
  return connections_.empty() ? nullptr : connections_.back().get();
}

bool AgentLink::ready() const {
  const Connection* connection = newest();
  return connection && connection->polled;
}

Clock::time_point AgentLink::nextTimer(Clock::time_point now) const {
  Clock::time_point due = Clock::time_point::max();
  for (const auto& connection : connections_) {
    if (connection->pendingIdleFlush) due = std::min(due, connection->lastData + options_.idleFlush);
  }
  if (ready()) {
    if (!outgoing_.empty()) {
      due = std::min(due, wroteOnce_ ? lastWrite_ + options_.minGap : now);
    } else {
      due = std::min(due, quietSince_ + options_.keepAliveAfter);
    }
  }
  if (connections_.empty() && everConnected() && !goneReported_) {
    due = std::min(due, lastClose_ + options_.goneAfter);
  }
  return due;
}

LinkEvent AgentLink::next(Clock::time_point deadline) {
  for (;;) {
    if (!events_.empty()) {
      LinkEvent event = std::move(events_.front());
      events_.pop_front();
      return event;
    }
    Clock::time_point now = Clock::now();
    writeDue(now);
    for (auto& connection : connections_) {
      if (connection->pendingIdleFlush && now - connection->lastData >= options_.idleFlush) {
        connection->pendingIdleFlush = false;
        std::vector<AgentMessage> messages;
        connection->reader.flushIdle(messages);
        pushMessages(connection->id, messages);
      }
    }
    if (connections_.empty() && everConnected() && !goneReported_ &&
        now - lastClose_ >= options_.goneAfter) {
      goneReported_ = true;
      events_.push_back(makeEvent(LinkEventKind::kAgentGone));
    }
    if (!events_.empty()) continue;
    if (now >= deadline) return makeEvent(LinkEventKind::kTimeout);

    Clock::time_point wake = std::min(deadline, nextTimer(now));
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
    // Round up so the loop does not spin in the last partial millisecond.
    int timeoutMs = static_cast<int>(std::clamp<int64_t>(wait.count() + 1, 0, 60'000));

    std::vector<pollfd> fds;
    fds.push_back({listener_.fd(), POLLIN, 0});
    for (auto& connection : connections_) fds.push_back({connection->fd.get(), POLLIN, 0});
    for (int fd : watched_) fds.push_back({fd, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) return makeEvent(LinkEventKind::kTimeout);
    if (ready <= 0) continue;
    now = Clock::now();

    size_t index = 1;
    std::vector<int> seen;
    for (auto& connection : connections_) {
      if (fds[index++].revents) seen.push_back(connection->id);
    }
    for (size_t w = 0; w < watched_.size(); ++w) {
      if (fds[index++].revents) events_.push_back(readableEvent(watched_[w]));
    }
    for (int id : seen) {
      for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i]->id != id) continue;
        readFrom(*connections_[i], now);
        if (!connections_[i]->fd.valid()) closeConnection(i, now);
        break;
      }
    }
    if (fds[0].revents) acceptAll(now);
  }
}

void AgentLink::acceptAll(Clock::time_point now) {
  for (;;) {
    base::UniqueFd fd = listener_.accept();
    if (!fd.valid()) return;
    if (connections_.size() >= kMaxConnections) closeConnection(0, now);
    int id = nextId_++;
    connections_.push_back(std::make_unique<Connection>(std::move(fd), id, options_.maxPageBytes));
    connections_.back()->lastData = now;
    goneReported_ = false;
    events_.push_back(makeEvent(LinkEventKind::kConnected, id));
  }
}

void AgentLink::readFrom(Connection& connection, Clock::time_point now) {
  std::string buffer(kReadChunk, '\0');
  std::vector<AgentMessage> messages;
  size_t total = 0;
  while (total < kReadBudget) {
    ssize_t n = ::recv(connection.fd.get(), buffer.data(), buffer.size(), 0);
    if (n > 0) {
      total += static_cast<size_t>(n);
      connection.reader.feed(std::string_view(buffer.data(), static_cast<size_t>(n)), messages);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of stream or a reset: report what is left and close.
    connection.reader.finish(messages);
    connection.fd.reset();
    break;
  }
  if (total > 0) {
    connection.lastData = now;
    connection.pendingIdleFlush = connection.fd.valid();
  }
  pushMessages(connection.id, messages);
}

void AgentLink::pushMessages(int id, std::vector<AgentMessage>& messages) {
  for (AgentMessage& message : messages) {
    if (message.kind == AgentMessageKind::kPoll) {
      for (auto& connection : connections_) {
        if (connection->id != id || connection->polled) continue;
        connection->polled = true;
        // Silence is counted from when the connection could first be used.
        if (connection.get() == newest()) quietSince_ = std::max(quietSince_, Clock::now());
      }
    }
    LinkEvent event = makeEvent(LinkEventKind::kMessage, id);
    event.message = std::move(message);
    events_.push_back(std::move(event));
  }
  messages.clear();
}

void AgentLink::closeConnection(size_t index, Clock::time_point now) {
  int id = connections_[index]->id;
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
  lastClose_ = now;
  events_.push_back(makeEvent(LinkEventKind::kClosed, id));
}

void AgentLink::writeDue(Clock::time_point now) {
  if (!ready()) return;
  if (wroteOnce_ && now - lastWrite_ < options_.minGap) return;
  if (!outgoing_.empty()) {
    size_t sent = writeNewest(outgoing_.front(), now);
    if (sent == 0) return;  // the connection is going away; wait for the next one
    LinkEvent event = makeEvent(LinkEventKind::kSent, newest()->id, now);
    event.sent = std::move(outgoing_.front());
    outgoing_.pop_front();
    events_.push_back(std::move(event));
    return;
  }
  if (now - quietSince_ >= options_.keepAliveAfter && writeNewest(kKeepAlive, now) > 0) {
    LinkEvent event = makeEvent(LinkEventKind::kSent, newest()->id, now);
    event.sent = kKeepAlive;
    event.keepAlive = true;
    events_.push_back(std::move(event));
  }
}

size_t AgentLink::writeNewest(std::string_view bytes, Clock::time_point now) {
  Connection* connection = newest();
  if (!connection) return 0;
  // One send() of a short message on a fresh socket goes out whole; a
  // message that does not fit the socket buffer at once waits for room, so it
  // still leaves as one stretch of bytes.
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(connection->fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd entry{connection->fd.get(), POLLOUT, 0};
      if (::poll(&entry, 1, 1000) > 0 && !(entry.revents & (POLLERR | POLLHUP))) continue;
    }
    break;
  }
  wroteOnce_ = true;
  lastWrite_ = now;
  quietSince_ = now;
  return sent;
}

}  // namespace controller
