// AgentLink: the controller's side of the TCP link to the agent.
//
// Listens on 127.0.0.1, accepts the agent's connections (the registration
// connection and every reconnection), reads all of them until they close and
// writes only to the newest one of the agent's process, once that one has
// polled.
//
// Only the agent's process is heard. A connection whose first bytes are an
// HTTP request (a web page's fetch or form) is closed at once. The process
// that registers ("jr" and its process id, checked against the process that
// holds the connection's other end) is the agent; a connection of any other
// process is closed when it sends anything but a valid registration, and it
// is the first to go when too many are open. Without any registration (a
// controller started while the agent already ran) the first process to poll
// is taken as the agent. Messages queued by
// send() go out one per write with at least `minGap` between two writes, so
// the agent, which takes each received batch as one message, never sees two
// of them joined. While nothing else is sent, an "A0000" goes out after
// `keepAliveAfter` of silence: the agent reconnects after 50 polls (about
// 10 s) without data, and answering polls instead would start a ping-pong
// (every "A0000" brings an immediate poll).
//
// Single-threaded: everything happens inside next() (and flush()).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controller/link/agent_message.h"
#include "controller/link/agent_stream_reader.h"
#include "base/net/tcp_listener.h"
#include "controller/status/status.h"

namespace controller {

using Clock = std::chrono::steady_clock;

struct LinkOptions {
  uint16_t port = 10052;
  std::chrono::milliseconds keepAliveAfter{4000};
  std::chrono::milliseconds minGap{1000};
  // A registration is complete when its connection has been quiet this long.
  std::chrono::milliseconds idleFlush{200};
  // No connection open for this long after the last one closed: agent gone.
  std::chrono::milliseconds goneAfter{3000};
  uint64_t maxPageBytes = AgentStreamReader::kDefaultMaxPageBytes;
};

enum class LinkEventKind {
  kConnected,  // a new connection was accepted
  kClosed,     // a connection ended
  kMessage,    // a message arrived
  kSent,       // a queued message or a keep-alive was written
  kAgentGone,  // every connection of the agent has been closed for `goneAfter`
  kReadable,   // a watched descriptor is readable
  kTimeout,    // the deadline passed
  kNotice,     // something about the peers worth a log line (text)
  kRefused,    // a connection was closed as not the agent's (text: why)
};

struct LinkEvent {
  LinkEventKind kind = LinkEventKind::kTimeout;
  int connection = 0;    // connection number (1, 2, ...) where it applies
  AgentMessage message;  // kMessage
  std::string sent;      // kSent: the bytes written
  bool keepAlive = false;  // kSent: it was a keep-alive
  std::string text;      // kNotice, kRefused
  // kNotice: a thing of normal use (the agent already ran when the link
  // started), said only where every step is logged.
  bool routine = false;
  int fd = -1;           // kReadable
  Clock::time_point at{};  // when it happened (kSent: when it was written)
};

class AgentLink {
 public:
  explicit AgentLink(LinkOptions options);
  ~AgentLink();
  AgentLink(const AgentLink&) = delete;
  AgentLink& operator=(const AgentLink&) = delete;

  // Starts listening; fails (kFailure) with a readable reason.
  Status listen();
  uint16_t port() const { return listener_.port(); }

  // Descriptors (stdin, a signalfd) whose readability next() reports as
  // kReadable; the caller reads them. Not owned.
  void watch(int fd) { watched_.push_back(fd); }
  void unwatch(int fd);

  // Queues one message; it is written whole in one write when its turn comes.
  void send(std::string message) { outgoing_.push_back(std::move(message)); }
  // Forgets the messages not written yet (a task given up on must not reach
  // the next agent that connects).
  void dropPending() { outgoing_.clear(); }
  // How many queued messages are not written yet.
  size_t pendingSends() const { return outgoing_.size(); }

  // Writes the first queued message at once when its turn has come, without
  // waiting or reading, so that the agent can start on it while the caller
  // works; next() reports the write as usual.
  void flush() { writeDue(Clock::now()); }

  // The agent's newest connection is open and has polled: sends can go out.
  bool ready() const;
  bool everConnected() const { return nextId_ > 1; }
  // The agent's process id once known (registration or first poll); 0 before.
  pid_t agentProcess() const { return agentPid_; }

  // Runs the link until an event is due or `deadline` passes (kTimeout).
  LinkEvent next(Clock::time_point deadline);

 private:
  struct Connection;

  void acceptAll(Clock::time_point now);
  void readFrom(Connection& connection, Clock::time_point now);
  // Passes bytes on to the connection's reader once its first bytes have
  // been screened; false when the connection was refused.
  bool take(Connection& connection, std::string_view bytes, bool complete, std::vector<AgentMessage>& messages);
  void closeConnection(size_t index, Clock::time_point now);
  // Finds out whose connection it is from its first bytes (see Connection).
  void identify(Connection& connection, std::string_view firstBytes);
  void refuse(Connection& connection, std::string why);
  void writeDue(Clock::time_point now);
  // Writes to the newest connection; returns how many bytes went out.
  size_t writeNewest(std::string_view bytes, Clock::time_point now);
  // Dispatches the messages of one connection; stops at a refusal.
  void pushMessages(Connection& connection, std::vector<AgentMessage>& messages);
  bool acceptRegistration(Connection& connection, const std::string& digits);
  bool isAgents(Connection& connection);
  void notice(std::string text, bool routine = false);
  Connection* newest();
  const Connection* newest() const;
  bool agentConnectionOpen() const;
  Clock::time_point nextTimer(Clock::time_point now) const;

  LinkOptions options_;
  base::TcpListener listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<int> watched_;
  std::deque<std::string> outgoing_;
  std::deque<LinkEvent> events_;
  int nextId_ = 1;
  bool wroteOnce_ = false;
  Clock::time_point lastWrite_{};
  Clock::time_point quietSince_{};  // last write, or when the newest connection polled first
  Clock::time_point lastClose_{};
  bool goneReported_ = false;
  pid_t agentPid_ = 0;
  bool agentRegistered_ = false;  // by a checked registration, not only a first poll
  bool trustUnchecked_ = false;   // /proc could not tell: every screened peer is heard
  bool everHadAgent_ = false;
};

}  // namespace controller
