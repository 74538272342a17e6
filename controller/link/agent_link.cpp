#include "controller/link/agent_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"
#include "controller/link/agent_protocol.h"
#include "controller/link/http_request_screen.h"
#include "controller/link/peer_process.h"

namespace controller {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Reading stops after this much per connection and round, so one busy
// connection cannot starve the timers.
constexpr size_t kReadBudget = 4 * 1024 * 1024;
// More simultaneous connections than the agent ever makes: the oldest that
// is not the agent's goes first.
constexpr size_t kMaxConnections = 8;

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
  Clock::time_point accepted{};
  Clock::time_point lastData{};
  bool screened = false;    // its first bytes were not HTTP
  std::string firstBytes;   // held until screened
  uint64_t peerInode = 0;   // the socket at the other end
  bool agents = false;      // it belongs to the agent's process
  pid_t checkedFor = 0;     // the process `agents` was last decided for
  // Looked at when the first bytes arrive, while the peer surely holds its
  // end (the agent closes its registration connection soon after).
  std::string claimedPid;             // the digits of a "jr" registration
  PeerCheck claimCheck = PeerCheck::kNo;
  pid_t owner = 0;                    // the holder found by a walk over /proc

  Connection(base::UniqueFd socket, int number, uint64_t maxPage)
      : fd(std::move(socket)), id(number), reader(maxPage) {}
};

AgentLink::AgentLink(LinkOptions options) : options_(options) {}
AgentLink::~AgentLink() = default;

Status AgentLink::listen() {
  std::string error;
  if (!listener_.open(options_.port, &error)) return Status::failure(error);
  return {};
}

void AgentLink::unwatch(int fd) { watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end()); }

AgentLink::Connection* AgentLink::newest() {
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
    if ((*it)->agents) return it->get();
  return nullptr;
}

const AgentLink::Connection* AgentLink::newest() const {
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
    if ((*it)->agents) return it->get();
  return nullptr;
}

bool AgentLink::agentConnectionOpen() const { return newest() != nullptr; }

bool AgentLink::ready() const {
  const Connection* connection = newest();
  if (!connection || !connection->polled) return false;
  // A connection opened after it that has not spoken yet may be the agent's
  // reconnection (the agent closes its older one): wait for its first bytes,
  // briefly, so a silent stranger cannot hold the sends back.
  const Clock::time_point now = Clock::now();
  for (const auto& other : connections_) {
    if (other->id > connection->id && !other->agents && other->checkedFor == 0 &&
        now - other->accepted < options_.idleFlush) {
      return false;
    }
  }
  return true;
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
  if (!agentConnectionOpen() && everHadAgent_ && !goneReported_) {
    due = std::min(due, lastClose_ + options_.goneAfter);
  }
  // A stranger's grace for sends (see ready()) ends.
  for (const auto& connection : connections_) {
    if (!connection->agents && connection->checkedFor == 0 && now - connection->accepted < options_.idleFlush)
      due = std::min(due, connection->accepted + options_.idleFlush);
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
    std::vector<int> quiet;
    for (auto& connection : connections_) {
      if (connection->pendingIdleFlush && now - connection->lastData >= options_.idleFlush) quiet.push_back(connection->id);
    }
    for (int id : quiet) {
      for (auto& connection : connections_) {
        if (connection->id != id) continue;
        connection->pendingIdleFlush = false;
        std::vector<AgentMessage> messages;
        if (take(*connection, {}, true, messages)) {
          connection->reader.flushIdle(messages);
          pushMessages(*connection, messages);
        }
        break;
      }
    }
    for (size_t i = connections_.size(); i-- > 0;) {
      if (!connections_[i]->fd.valid()) closeConnection(i, now);
    }
    if (!agentConnectionOpen() && everHadAgent_ && !goneReported_ &&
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
    if (connections_.size() >= kMaxConnections) {
      size_t victim = 0;
      for (size_t i = 0; i < connections_.size(); ++i) {
        if (!connections_[i]->agents) {
          victim = i;
          break;
        }
      }
      if (!connections_[victim]->agents) {
        events_.push_back(makeEvent(LinkEventKind::kRefused, connections_[victim]->id, now));
        events_.back().text = "closed: too many connections open, and it is not the agent's";
      }
      closeConnection(victim, now);
    }
    int id = nextId_++;
    connections_.push_back(std::make_unique<Connection>(std::move(fd), id, options_.maxPageBytes));
    Connection& connection = *connections_.back();
    connection.accepted = now;
    connection.lastData = now;
    connection.peerInode = peerSocketInode(connection.fd.get());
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
      if (!take(connection, std::string_view(buffer.data(), static_cast<size_t>(n)), false, messages)) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of stream or a reset: report what is left and close.
    if (take(connection, {}, true, messages)) connection.reader.finish(messages);
    connection.fd.reset();
    break;
  }
  if (total > 0) {
    connection.lastData = now;
    connection.pendingIdleFlush = connection.fd.valid();
  }
  pushMessages(connection, messages);
}

bool AgentLink::take(Connection& connection, std::string_view bytes, bool complete,
                     std::vector<AgentMessage>& messages) {
  if (!connection.fd.valid()) return false;
  if (connection.screened) {
    if (!bytes.empty()) connection.reader.feed(bytes, messages);
    return true;
  }
  connection.firstBytes.append(bytes);
  switch (screenFirstBytes(connection.firstBytes, complete)) {
    case FirstBytes::kUndecided:
      return true;
    case FirstBytes::kHttp:
      refuse(connection, "closed: it sent an HTTP request (a web page, not the agent)");
      return false;
    case FirstBytes::kAgentLike:
      break;
  }
  connection.screened = true;
  std::string held = std::move(connection.firstBytes);
  connection.firstBytes.clear();
  identify(connection, held);
  if (!held.empty()) connection.reader.feed(held, messages);
  return true;
}

void AgentLink::identify(Connection& connection, std::string_view firstBytes) {
  if (firstBytes.substr(0, protocol::kRegistrationHead.size()) == protocol::kRegistrationHead) {
    size_t digits = 0;
    while (2 + digits < firstBytes.size() && digits < AgentStreamReader::kMaxPidDigits &&
           firstBytes[2 + digits] >= '0' && firstBytes[2 + digits] <= '9') {
      ++digits;
    }
    connection.claimedPid = std::string(firstBytes.substr(2, digits));
    const long long claimed = digits > 0 ? std::stoll(connection.claimedPid) : 0;
    if (claimed > 0 && claimed <= 0x7FFFFFFF) {
      connection.claimCheck = processHoldsSocket(static_cast<pid_t>(claimed), connection.peerInode);
    }
    return;
  }
  if (agentPid_ > 0 || trustUnchecked_) {
    isAgents(connection);
    return;
  }
  connection.owner = processHoldingSocket(connection.peerInode);
}

void AgentLink::refuse(Connection& connection, std::string why) {
  LinkEvent event = makeEvent(LinkEventKind::kRefused, connection.id);
  event.text = std::move(why);
  events_.push_back(std::move(event));
  connection.fd.reset();  // closed and removed by the caller's round
  connection.agents = false;
  connection.checkedFor = -1;
}

void AgentLink::notice(std::string text, bool routine) {
  LinkEvent event = makeEvent(LinkEventKind::kNotice);
  event.text = std::move(text);
  event.routine = routine;
  events_.push_back(std::move(event));
}

bool AgentLink::isAgents(Connection& connection) {
  if (trustUnchecked_) return true;
  if (agentPid_ <= 0) return false;
  if (connection.checkedFor == agentPid_) return connection.agents;
  connection.checkedFor = agentPid_;
  switch (processHoldsSocket(agentPid_, connection.peerInode)) {
    case PeerCheck::kYes:
      connection.agents = true;
      break;
    case PeerCheck::kNo:
      connection.agents = false;
      break;
    case PeerCheck::kUnknown:
      notice("cannot see the descriptors of process " + std::to_string(agentPid_) +
             ": connections are taken as the agent's without a check");
      trustUnchecked_ = true;
      connection.agents = true;
      break;
  }
  return connection.agents;
}

bool AgentLink::acceptRegistration(Connection& connection, const std::string& digits) {
  const long long claimed = std::stoll(digits);  // at most ten digits, see AgentStreamReader
  const pid_t pid = claimed > 0 && claimed <= 0x7FFFFFFF ? static_cast<pid_t>(claimed) : 0;
  const PeerCheck check = digits == connection.claimedPid ? connection.claimCheck
                                                          : processHoldsSocket(pid, connection.peerInode);
  if (check == PeerCheck::kNo) {
    refuse(connection, "closed: it registered as process " + digits + ", which does not hold this connection");
    return false;
  }
  if (agentRegistered_ && pid != agentPid_ && agentConnectionOpen()) {
    refuse(connection, "closed: it registered as process " + digits + " while the agent, process " +
                           std::to_string(agentPid_) + ", is connected");
    return false;
  }
  if (check == PeerCheck::kUnknown) {
    notice("cannot see the descriptors of process " + digits + ": its registration is taken without a check");
    trustUnchecked_ = true;
  }
  if (pid != agentPid_) {
    // A new agent process: the connections of the earlier one are no longer heard.
    for (auto& other : connections_) {
      other->agents = false;
      other->checkedFor = 0;
    }
  }
  agentPid_ = pid;
  agentRegistered_ = true;
  everHadAgent_ = true;
  goneReported_ = false;
  connection.agents = true;
  connection.checkedFor = pid;
  return true;
}

void AgentLink::pushMessages(Connection& connection, std::vector<AgentMessage>& messages) {
  for (AgentMessage& message : messages) {
    if (message.kind == AgentMessageKind::kRegistration) {
      if (!acceptRegistration(connection, message.text)) break;
    } else if (!connection.agents) {
      if (agentPid_ == 0 && !trustUnchecked_) {
        // No registration seen: the agent was already running when we
        // started. The first process to speak the agent's messages is it.
        if (message.kind == AgentMessageKind::kText || message.kind == AgentMessageKind::kBadPage) {
          refuse(connection, "closed: its first bytes are no message of the agent's");
          break;
        }
        const pid_t pid = connection.owner > 0 ? connection.owner : processHoldingSocket(connection.peerInode);
        if (pid > 0) {
          notice("no registration seen: process " + std::to_string(pid) + " polled first and is taken as the agent",
                 true);
          agentPid_ = pid;
        } else {
          notice("no registration seen, and the process of connection " + std::to_string(connection.id) +
                 " cannot be found: connections are taken as the agent's without a check");
          trustUnchecked_ = true;
        }
        everHadAgent_ = true;
        goneReported_ = false;
      }
      if (!isAgents(connection)) {
        refuse(connection, "closed: it is not a connection of the agent, process " + std::to_string(agentPid_));
        break;
      }
    }
    if (message.kind == AgentMessageKind::kPoll && !connection.polled) {
      connection.polled = true;
      // Silence is counted from when the connection could first be used.
      if (&connection == newest()) quietSince_ = std::max(quietSince_, Clock::now());
    }
    LinkEvent event = makeEvent(LinkEventKind::kMessage, connection.id);
    event.message = std::move(message);
    events_.push_back(std::move(event));
  }
  messages.clear();
}

void AgentLink::closeConnection(size_t index, Clock::time_point now) {
  int id = connections_[index]->id;
  const bool wasAgents = connections_[index]->agents;
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
  if (wasAgents && !agentConnectionOpen()) lastClose_ = now;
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
  if (now - quietSince_ >= options_.keepAliveAfter && writeNewest(protocol::kKeepAlive, now) > 0) {
    LinkEvent event = makeEvent(LinkEventKind::kSent, newest()->id, now);
    event.sent = protocol::kKeepAlive;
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
