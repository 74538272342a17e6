#include "controller/link/peer_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace controller {
namespace {

// Reads /proc/<pid>/fd: kYes when one of the links reads "socket:[inode]".
PeerCheck scanDescriptors(const std::string& fdDir, const std::string& wanted) {
  DIR* dir = ::opendir(fdDir.c_str());
  if (!dir) return errno == ENOENT || errno == ESRCH ? PeerCheck::kNo : PeerCheck::kUnknown;
  PeerCheck result = PeerCheck::kNo;
  char target[64];
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = fdDir + "/" + entry->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    if (static_cast<size_t>(n) == wanted.size() && std::memcmp(target, wanted.data(), wanted.size()) == 0) {
      result = PeerCheck::kYes;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

std::string socketLink(uint64_t inode) { return "socket:[" + std::to_string(inode) + "]"; }

}  // namespace

uint64_t peerSocketInode(int connectedFd) {
  sockaddr_in peer{}, self{};
  socklen_t peerLength = sizeof peer, selfLength = sizeof self;
  if (::getpeername(connectedFd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      ::getsockname(connectedFd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 ||
      peer.sin_family != AF_INET) {
    return 0;
  }
  // The peer's socket is the line whose local end is the peer's address and
  // whose remote end is ours. Addresses are printed as the 32-bit value of
  // the address in network order, ports as numbers.
  FILE* table = std::fopen("/proc/net/tcp", "re");
  if (!table) return 0;
  char line[512];
  uint64_t found = 0;
  if (std::fgets(line, sizeof line, table)) {  // the heading
    while (std::fgets(line, sizeof line, table)) {
      unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0;
      unsigned long long inode = 0;
      if (std::sscanf(line, " %*d: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %*u %*d %llu", &localAddress, &localPort,
                      &remoteAddress, &remotePort, &inode) != 5) {
        continue;
      }
      if (localAddress == peer.sin_addr.s_addr && localPort == ntohs(peer.sin_port) &&
          remoteAddress == self.sin_addr.s_addr && remotePort == ntohs(self.sin_port) && inode != 0) {
        found = inode;
        break;
      }
    }
  }
  std::fclose(table);
  return found;
}

PeerCheck processHoldsSocket(pid_t pid, uint64_t inode) {
  if (pid <= 0 || inode == 0) return PeerCheck::kNo;
  return scanDescriptors("/proc/" + std::to_string(pid) + "/fd", socketLink(inode));
}

pid_t processHoldingSocket(uint64_t inode) {
  if (inode == 0) return 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  const std::string wanted = socketLink(inode);
  pid_t found = 0;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (scanDescriptors(std::string("/proc/") + entry->d_name + "/fd", wanted) == PeerCheck::kYes) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace controller
