/*
 * Plays the agent's side of the controller link over loopback TCP. After start(), run() owns the
 * socket and its timers on one thread: each pass of its loop reads a batch, then handles
 * reconnection and polling, then carries out the script's actions that are due. The script's
 * answers wait in a queue ordered by due time. Tests look in from their own thread through atomic
 * counters and flags, and through a mutex for the list of batches.
 */
#include "fake_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

namespace controller::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(200);

int connectTo(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& bytes, size_t pieceSize) {
  if (fd < 0) return;
  // With pieceSize 0 one step covers everything. Empty bytes would make the step 0, but then the
  // loop body is not entered.
  size_t step = pieceSize == 0 ? bytes.size() : pieceSize;
  for (size_t at = 0; at < bytes.size(); at += step) {
    std::string piece = bytes.substr(at, step);
    size_t sent = 0;
    while (sent < piece.size()) {
      ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;  // lost, as the agent's sends on a closed connection are
      sent += static_cast<size_t>(n);
    }
    if (pieceSize != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

FakeAction sendAfter(int delayMs, std::string bytes, size_t pieceSize) {
  FakeAction action;
  action.kind = FakeAction::kSend;
  action.delayMs = delayMs;
  action.bytes = std::move(bytes);
  action.pieceSize = pieceSize;
  return action;
}

FakeAction sendWhen(std::function<bool()> ready, std::string bytes) {
  FakeAction action = sendAfter(0, std::move(bytes));
  action.ready = std::move(ready);
  return action;
}

// The length counts bytes, not characters: "abc" gives "A0020$1$3$abc$".
std::string pageAnswer(const std::string& html) {
  return "A0020$1$" + std::to_string(html.size()) + "$" + html + "$";
}

// Empty fields in the middle are kept: "a$$b" gives "a", "" and "b", while "A0000$" gives just
// "A0000".
std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$') {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
      // A byte from 0x80 up is taken as the first of a two-byte character; its second byte is
      // skipped and so cannot count as a separator.
      ++i;
    }
  }
  if (start < text.size()) fields.push_back(text.substr(start));
  return fields;
}

FakeAgent::FakeAgent(uint16_t port, Script script, int pollLimit)
    : port_(port), script_(std::move(script)), pollLimit_(pollLimit) {}

FakeAgent::~FakeAgent() { stop(); }

// Call once per object: assigning over a thread that is still joinable ends the program, and stop_
// is not cleared for a second run.
void FakeAgent::start() { thread_ = std::thread([this] { run(); }); }

void FakeAgent::stop() {
  stop_ = true;
  // The joinable test lets the destructor call stop() again after a test did, or without start()
  // having been called.
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> FakeAgent::batches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batches_;
}

void FakeAgent::run() {
  int fd = connectTo(port_);
  if (fd < 0) {
    firstFailed_ = true;  // the agent logs "连接失败" and never tries again
    return;
  }
  ++connections_;
  sendAll(fd, "jr" + std::to_string(::getpid()), 0);
  bool readable = true;
  // The second connection is due one tick after the first, whether or not data has arrived.
  Clock::time_point reconnectAt = Clock::now() + kTick;
  Clock::time_point nextPoll = Clock::time_point::max();
  int pollCount = 0;
  struct Scheduled {
    Clock::time_point due;
    FakeAction action;
  };
  std::deque<Scheduled> scheduled;

  // One received batch is one message.
  auto handleBatch = [&](const std::string& batch) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batches_.push_back(batch);
    }
    pollCount = 0;
    // Only the part before the first NUL is split; batches_ has the bytes as received. Without a
    // NUL, find gives npos and the whole batch is used.
    std::vector<std::string> fields = splitFields(batch.substr(0, batch.find('\0')));
    if (fields.empty()) return;
    if (fields[0] == "A0000") {
      sendAll(fd, "A0000$", 0);
      ++polls_;
      return;
    }
    // Delays add up: actions of 20 and 30 ms fall due 20 and 50 ms after the batch was handled.
    Clock::time_point due = Clock::now();
    for (FakeAction& action : script_(fields)) {
      due += std::chrono::milliseconds(action.delayMs);
      // upper_bound places an action behind those with the same due time, so zero-delay actions
      // keep the script's order.
      auto at = std::upper_bound(scheduled.begin(), scheduled.end(), due,
                                 [](Clock::time_point t, const Scheduled& s) { return t < s.due; });
      scheduled.insert(at, Scheduled{due, std::move(action)});
    }
  };

  while (!stop_) {
    // Data is read before any timer runs, so a message that has arrived is
    // not dropped by a reconnection.
    pollfd entry{fd, static_cast<short>(readable ? POLLIN : 0), 0};
    // The 10 ms limit bounds how late timers and stop_ are noticed. Without a socket, poll gets no
    // entries and merely waits.
    if (::poll(&entry, fd >= 0 ? 1 : 0, 10) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[65536];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) handleBatch(std::string(buffer, static_cast<size_t>(n)));
      else readable = false;  // the agent does not notice a closed connection
    }

    Clock::time_point now = Clock::now();
    if (now >= reconnectAt) {
      // A new connection replaces the previous one.
      if (fd >= 0) ::close(fd);
      fd = connectTo(port_);
      if (fd < 0) {
        reconnectAt = now + kTick;
      } else {
        ++connections_;
        readable = true;
        // Turns this timer off until the poll limit or a kReconnect action sets it again.
        reconnectAt = Clock::time_point::max();
        sendAll(fd, "A0000$", 0);
        ++polls_;
        pollCount = 0;
        nextPoll = now + kTick;
      }
    }
    if (now >= nextPoll) {
      // With a limit of 50, ticks 1 to 50 send a poll and tick 51, about 10.2 s after a silent
      // connection was made, asks for a new one. The next pass of the loop carries it out.
      if (++pollCount > pollLimit_) {
        nextPoll = Clock::time_point::max();
        reconnectAt = now;
      } else {
        sendAll(fd, "A0000$", 0);
        ++polls_;
        nextPoll = now + kTick;
      }
    }
    // Only the front is examined, so an action whose `ready` does not hold yet also holds back
    // those behind it.
    while (!scheduled.empty() && scheduled.front().due <= now &&
           (!scheduled.front().action.ready || scheduled.front().action.ready())) {
      FakeAction action = std::move(scheduled.front().action);
      scheduled.pop_front();
      if (action.kind == FakeAction::kSend) {
        sendAll(fd, action.bytes, action.pieceSize);
      } else if (action.kind == FakeAction::kReconnect) {
        reconnectAt = now;
        // Polling stays off until a connection succeeds, even if the first attempt fails.
        nextPoll = Clock::time_point::max();
      } else {
        if (fd >= 0) ::close(fd);
        // Set for a scripted exit only, not when stop() ends the loop; actions still queued are
        // dropped.
        exited_ = true;
        return;
      }
    }
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace controller::testing
