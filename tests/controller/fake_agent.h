// FakeAgent: a real TCP client on its own thread that behaves as the agent's
// controller link does: one first connection carrying "jr<pid>", a second
// connection 200 ms later, "A0000$" every 200 ms, a reconnection after
// `pollLimit` polls without data, "A0000$" at once in answer to "A0000", and
// each received batch taken as one message. Tasks go to a script that says
// what to send back and when.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace controller::testing {

struct FakeAction {
  enum Kind { kSend, kReconnect, kExit };
  Kind kind = kSend;
  int delayMs = 0;        // after the previous action of the same script answer
  std::string bytes;      // kSend
  size_t pieceSize = 0;   // kSend: 0 = one write, else pieces 2 ms apart
  // When set, the action waits past its delay until this holds (asked on the
  // agent's thread), and the actions after it wait too.
  std::function<bool()> ready;
};

FakeAction sendAfter(int delayMs, std::string bytes, size_t pieceSize = 0);
// Sends `bytes` as soon as `ready` holds.
FakeAction sendWhen(std::function<bool()> ready, std::string bytes);

// "A0020$1$<L>$<H>$" for body `html`.
std::string pageAnswer(const std::string& html);

class FakeAgent {
 public:
  // Called on the agent's thread with the fields of every received message
  // that is not "A0000".
  using Script = std::function<std::vector<FakeAction>(const std::vector<std::string>& fields)>;

  FakeAgent(uint16_t port, Script script, int pollLimit = 50);
  ~FakeAgent();
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  void start();
  void stop();  // joins the thread

  // Every batch received, in order.
  std::vector<std::string> batches() const;
  int connectionsMade() const { return connections_; }
  int pollsSent() const { return polls_; }
  bool firstConnectionFailed() const { return firstFailed_; }
  bool exited() const { return exited_; }

 private:
  void run();

  uint16_t port_;
  Script script_;
  int pollLimit_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> polls_{0};
  std::atomic<bool> firstFailed_{false};
  std::atomic<bool> exited_{false};
  mutable std::mutex mutex_;  // guards: batches_
  std::vector<std::string> batches_;
};

// The agent's splitText at "$": a trailing "$" adds no field.
std::vector<std::string> splitFields(const std::string& text);

}  // namespace controller::testing
