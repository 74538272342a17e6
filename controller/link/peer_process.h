// Which local process holds the other end of a loopback TCP connection.
// Linux gives no peer credentials for TCP sockets (SO_PEERCRED answers only
// for Unix sockets), so the answer comes from /proc: the peer socket's inode
// in /proc/net/tcp, then the descriptors in /proc/<pid>/fd.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace controller {

enum class PeerCheck {
  kYes,      // `pid` holds the peer socket
  kNo,       // it does not (or no such process)
  kUnknown,  // /proc could not tell (no access to the process's descriptors)
};

// The inode of the socket at the other end of `connectedFd`, a connection
// accepted on 127.0.0.1; 0 when it cannot be found.
uint64_t peerSocketInode(int connectedFd);

// Whether process `pid` holds a descriptor of socket `inode`.
PeerCheck processHoldsSocket(pid_t pid, uint64_t inode);

// The process holding socket `inode`, by a walk over /proc; 0 when none is
// found (it may belong to another user). Slower than processHoldsSocket.
pid_t processHoldingSocket(uint64_t inode);

}  // namespace controller
