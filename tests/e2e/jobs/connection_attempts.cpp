/*
 * Counts the opening packets sent to one port by reading a raw socket on a thread of its own. The
 * constructor prepares the socket, its filter and a wake pipe before the thread starts; the
 * destructor writes to the pipe, joins the thread and only then closes the descriptors. The
 * reading thread and the waiting callers share the count and the time of the last attempt under
 * one mutex, with a condition variable to announce changes.
 */
#include "tests/e2e/jobs/connection_attempts.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace e2e::jobs {
namespace {

constexpr unsigned char kSyn = 0x02;
constexpr unsigned char kAck = 0x10;

// The kernel drops everything but SYN-without-ACK packets to `port`, so the
// socket's queue holds only what is counted, however busy the machine is.
// A raw IPv4 socket's packets start at the IP header.
bool attachFilter(int fd, int port) {
  // Jump offsets count the instructions to skip, so they must change with any line added between.
  // A wrong port skips 3 and lands on drop; a lone SYN skips 1, past drop, to keep. SYN with ACK
  // masks to 0x12, which is not 0x02, and falls through to drop.
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                          // X := IP header length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),                           // A := TCP destination port
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(port), 0, 3),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 13),                          // A := TCP flags
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kSyn | kAck),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSyn, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, 0),       // drop
      BPF_STMT(BPF_RET | BPF_K, 0xffff),  // keep
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// Checked again here: packets may have been queued before the filter was on.
bool isAttemptTo(const unsigned char* packet, size_t size, int port) {
  if (size < 20) return false;
  // The low four bits give the header length in 32-bit words: a first byte of 0x45 means 5 * 4 =
  // 20 bytes, and options make it longer.
  const size_t ipHeader = static_cast<size_t>(packet[0] & 0x0f) * 4;
  // The flags are byte 13 of the TCP header, so 14 bytes of it must be there.
  if (size < ipHeader + 14) return false;
  const unsigned char* tcp = packet + ipHeader;
  // The port is in network byte order: 0x1f 0x90 is 0x1f90, or 8080.
  const int destination = (tcp[2] << 8) | tcp[3];
  return destination == port && (tcp[13] & (kSyn | kAck)) == kSyn;
}

}  // namespace

ConnectionAttempts::ConnectionAttempts(int port) : port_(port) {
  rawFd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_TCP);
  if (rawFd_ < 0) return;
  if (!attachFilter(rawFd_, port_) || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    ::close(rawFd_);
    // This makes watching() false; no thread is started, so the count stays 0.
    rawFd_ = -1;
    return;
  }
  thread_ = std::thread([this] { run(); });
}

ConnectionAttempts::~ConnectionAttempts() {
  if (thread_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
    // The thread must be gone before the descriptors are closed, or it could poll numbers the
    // system has already given to something else.
    thread_.join();
  }
  if (rawFd_ >= 0) ::close(rawFd_);
  for (int fd : wakeFds_)
    if (fd >= 0) ::close(fd);
}

int ConnectionAttempts::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

bool ConnectionAttempts::waitForQuietAfterAttempt(int quietMs, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Each new attempt restarts the quiet time: with quietMs 300 and attempts at 0 and 200 ms,
    // this holds from 500 ms on.
    if (count_ > 0 && now - lastAttempt_ >= std::chrono::milliseconds(quietMs)) return true;
    if (now >= end) return false;
    const Clock::time_point until = count_ > 0 ? lastAttempt_ + std::chrono::milliseconds(quietMs) : end;
    // Waiting releases the mutex so that run() can record attempts. Early or spurious wake-ups do
    // no harm, since the loop looks at the state again.
    changed_.wait_until(lock, std::min(until, end));
  }
}

void ConnectionAttempts::run() {
  for (;;) {
    pollfd fds[] = {{wakeFds_[0], POLLIN, 0}, {rawFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The pipe is looked at first, so a steady stream of packets cannot delay the end.
    if (fds[0].revents) return;
    unsigned char packet[2048];
    // poll() has no timeout and the pipe was quiet, so the raw socket is what woke it. A longer
    // packet is cut at the buffer's size, which leaves its headers whole.
    const ssize_t n = ::recv(rawFd_, packet, sizeof packet, 0);
    if (n > 0 && isAttemptTo(packet, static_cast<size_t>(n), port_)) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      lastAttempt_ = std::chrono::steady_clock::now();
      changed_.notify_all();
    }
  }
}

}  // namespace e2e::jobs
