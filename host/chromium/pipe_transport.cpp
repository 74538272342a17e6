/*
 * Moves NUL-ended messages over two pipes: send() writes on the caller's thread, while readLoop()
 * runs on the thread made by start() and hands each whole message to the handler. broken_ is set
 * when a write fails or the reader finds the browser gone, closing_ when close() begins; either
 * makes send() refuse. close() wakes the reader through the eventfd and joins it before resetting
 * the descriptors, so that none is closed under a running poll.
 */
#include "host/chromium/pipe_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace host::chromium {
namespace {

constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kStderrLines = 40;
constexpr int kWriteStallMs = 30000;  // a browser that reads nothing for this long is wedged

void ignoreSigpipe() {
  // The initialiser of a local static runs once, however many transports are made.
  static const bool done = [] {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace

PipeTransport::PipeTransport(base::UniqueFd toBrowser, base::UniqueFd fromBrowser, base::UniqueFd browserStderr)
    : toBrowser_(std::move(toBrowser)), fromBrowser_(std::move(fromBrowser)), stderr_(std::move(browserStderr)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  ignoreSigpipe();
  // Non-blocking, so that a full pipe returns EAGAIN and send() can watch the stall time and
  // closing_ instead of hanging in write().
  if (toBrowser_.valid()) fcntl(toBrowser_.get(), F_SETFL, fcntl(toBrowser_.get(), F_GETFL) | O_NONBLOCK);
}

PipeTransport::~PipeTransport() { close(); }

void PipeTransport::start(MessageHandler onMessage, ClosedHandler onClosed) {
  onMessage_ = std::move(onMessage);
  onClosed_ = std::move(onClosed);
  reader_ = std::thread([this] { readLoop(); });
}

// The lock covers the whole message, so two senders cannot mix their bytes. "{}" goes out as three
// bytes; if write() takes two, done is 2 and the next round sends the NUL.
bool PipeTransport::send(std::string_view message) {
  if (closing_ || broken_) return false;
  std::lock_guard<std::mutex> lock(writeMutex_);
  std::string framed;
  framed.reserve(message.size() + 1);
  framed.append(message);
  framed.push_back('\0');
  size_t done = 0;
  auto stallStart = std::chrono::steady_clock::now();
  while (done < framed.size()) {
    ssize_t n = ::write(toBrowser_.get(), framed.data() + done, framed.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      // The clock measures time without progress, not the whole send: a browser that takes some
      // bytes every 20 seconds is never given up.
      stallStart = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto stalled = std::chrono::steady_clock::now() - stallStart;
      if (stalled > std::chrono::milliseconds(kWriteStallMs) || closing_) break;
      // Waits in slices of 100 ms so that closing_ is noticed soon.
      pollfd fd = {toBrowser_.get(), POLLOUT, 0};
      ::poll(&fd, 1, 100);
      continue;
    }
    break;  // EPIPE or another error: the browser is gone
  }
  if (done < framed.size()) {
    // Part of the message may be in the pipe already, and a later one would be joined to that
    // fragment, so the transport stays broken for good.
    broken_ = true;
    return false;
  }
  return true;
}

// Only the first caller tears down; later ones just wait for the reader. The thread id check lets
// a handler call this on the reader thread, which cannot join itself.
void PipeTransport::close() {
  if (closing_.exchange(true)) {
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    return;
  }
  uint64_t one = 1;
  if (wake_.valid()) (void)!::write(wake_.get(), &one, sizeof one);
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  std::lock_guard<std::mutex> lock(writeMutex_);  // no write is using the descriptor now
  toBrowser_.reset();
  fromBrowser_.reset();
  stderr_.reset();
}

void PipeTransport::readLoop() {
  MessageFramer framer;
  std::string buffer(kChunkSize, '\0');
  bool stderrOpen = stderr_.valid();
  while (!closing_) {
    // The poll has no timeout, so the eventfd is what ends it on close(). Once stderr reaches its
    // end it is left out by count, as its hang-up would make each poll return at once.
    pollfd fds[3] = {{fromBrowser_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}, {stderr_.get(), POLLIN, 0}};
    int count = stderrOpen ? 3 : 2;
    int ready = ::poll(fds, static_cast<nfds_t>(count), -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (closing_) return;
    if (stderrOpen && fds[2].revents) {
      ssize_t n = ::read(stderr_.get(), buffer.data(), buffer.size());
      if (n > 0) keepStderr(std::string_view(buffer.data(), static_cast<size_t>(n)));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) stderrOpen = false;
    }
    if (fds[0].revents) {
      ssize_t n = ::read(fromBrowser_.get(), buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // EOF: the browser closed its end or died
      for (std::string& message : framer.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
        if (closing_) return;
        onMessage_(std::move(message));
      }
    }
  }
  // Keep the last words of a dying browser for the log.
  if (stderrOpen) {
    // Bounded, in case another process still holds stderr open: at most 16 reads, each after a
    // wait of up to 50 ms, so 0.8 seconds of waiting.
    for (int i = 0; i < 16; ++i) {
      pollfd fd = {stderr_.get(), POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) break;
      ssize_t n = ::read(stderr_.get(), buffer.data(), buffer.size());
      if (n <= 0) break;
      keepStderr(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
  }
  broken_ = true;
  // Tells of an end that came from the browser's side; an owner that called close() is not
  // notified.
  if (!closing_ && onClosed_) onClosed_();
}

// A line may span chunks, so its start waits in stderrPartial_. Bytes past 4096 are dropped up to
// the next newline, and a 41st line pushes out the oldest.
void PipeTransport::keepStderr(std::string_view chunk) {
  std::lock_guard<std::mutex> lock(stderrMutex_);
  for (char c : chunk) {
    if (c == '\n') {
      stderrLines_.push_back(std::move(stderrPartial_));
      stderrPartial_.clear();
      if (stderrLines_.size() > kStderrLines) stderrLines_.pop_front();
    } else if (stderrPartial_.size() < 4096) {
      stderrPartial_.push_back(c);
    }
  }
}

std::vector<std::string> PipeTransport::recentStderr() const {
  std::lock_guard<std::mutex> lock(stderrMutex_);
  std::vector<std::string> lines(stderrLines_.begin(), stderrLines_.end());
  if (!stderrPartial_.empty()) lines.push_back(stderrPartial_);
  return lines;
}

}  // namespace host::chromium
