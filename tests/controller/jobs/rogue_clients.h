// RogueClients: a separate process that opens connections to the controller
// and sends what it is given on each, as any local program could. Its
// connections stay open until the object is destroyed (the process ends).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace controller::testing {

class RogueClients {
 public:
  // One connection per entry of `messages`, opened in order after `delayMs`;
  // an empty entry opens a connection that stays silent. After sending on a
  // connection the process waits until the controller has closed it (at most
  // a few seconds) before it opens the next, so the controller hears each one
  // alone however busy the machine is.
  RogueClients(uint16_t port, std::vector<std::string> messages, int delayMs = 0);
  ~RogueClients();
  RogueClients(const RogueClients&) = delete;
  RogueClients& operator=(const RogueClients&) = delete;

  pid_t pid() const { return pid_; }
  // True once every connection is open and its message sent and dealt with.
  // Never blocks.
  bool finished();
  // How many of its connections the controller closed, read when it ends.
  int closedByPeer();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // closing it ends the process
  int done_ = -1;     // the process writes a byte here when it has sent everything
  int report_ = -1;   // the process writes its count of closed connections here
  bool finished_ = false;
  int closed_ = -1;
};

}  // namespace controller::testing
