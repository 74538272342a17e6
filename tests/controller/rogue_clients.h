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
  // an empty entry opens a connection that stays silent.
  RogueClients(uint16_t port, std::vector<std::string> messages, int delayMs = 0);
  ~RogueClients();
  RogueClients(const RogueClients&) = delete;
  RogueClients& operator=(const RogueClients&) = delete;

  pid_t pid() const { return pid_; }
  // How many of its connections the controller closed, read when it ends.
  int closedByPeer();

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // closing it ends the process
  int report_ = -1;   // the process writes its count of closed connections here
  int closed_ = -1;
};

}  // namespace controller::testing
