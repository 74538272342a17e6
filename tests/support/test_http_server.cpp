/*
 * Answers HTTP requests from registered pages or files, with one thread that accepts and one for
 * each connection. acceptLoop() hands a client to a worker running serve(), which cuts requests
 * out of the byte stream and passes them to answer(). mutex_ guards the pages, the records of
 * requests and the lists of workers and descriptors; delays and sending happen without it, so a
 * slow answer does not hold up the others. The loops watch stopping_, and the destructor ends the
 * acceptor before the workers.
 */
#include "tests/support/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace test_support {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
  }
  return "Status";
}

std::string contentTypeOf(const std::string& path) {
  auto ends = [&](const char* suffix) {
    std::string s(suffix);
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".bmp")) return "image/bmp";
  if (ends(".gif")) return "image/gif";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  return "application/octet-stream";
}

// send() may take only a part, so the loop goes on from what was taken. MSG_NOSIGNAL makes a
// connection the client has closed an error here instead of a SIGPIPE, which would end the test
// program.
bool sendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TestHttpServer::TestHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname() below tells which number it chose.
  address.sin_port = 0;
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listenFd_, 64);
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // The acceptor must be gone before the worker list is taken, or it could add a thread that
  // nobody joins.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listenFd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes workers that are blocked in recv() or send(). The descriptors are not closed here:
    // each worker closes its own.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    // Moved out to be joined without the lock, since serve() needs the lock to finish.
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
}

void TestHttpServer::addPage(const std::string& path, Page page) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[path] = std::move(page);
}

void TestHttpServer::serveDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  directory_ = directory;
}

int TestHttpServer::requestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

std::string TestHttpServer::requestHeader(const std::string& path, const std::string& name) const {
  auto lowered = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  std::string head;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = heads_.find(path);
    if (it == heads_.end()) return "";
    head = it->second;
  }
  // The colon is compared too, so that "Accept" does not match the line "Accept-Language: en".
  const std::string wanted = lowered(name) + ":";
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lowered(line.substr(0, wanted.size())) != wanted) continue;
    const size_t value = line.find_first_not_of(' ', wanted.size());
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

void TestHttpServer::acceptLoop() {
  while (!stopping_) {
    pollfd fd = {listenFd_, POLLIN, 0};
    // The timeout brings the loop back to stopping_ every 100 ms while no client comes.
    if (::poll(&fd, 1, 100) <= 0) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // The stop may have come since the loop's own check; such a client is closed unanswered.
    if (stopping_) {
      ::close(client);
      break;
    }
    openFds_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void TestHttpServer::serve(int fd) {
  std::string buffer;
  char chunk[16384];
  while (!stopping_) {
    // The buffer is searched before more is read, because the bytes after one request may already
    // hold the next, whole.
    size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
      pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::istringstream lines(head);
    std::string method, target;
    lines >> method >> target;
    // Skip a request body (POST forms) by its Content-Length.
    size_t bodyLength = 0;
    // The lower-case copy serves only the search; head keeps its spelling for requestHeader(). The
    // 15 below is the length of "content-length:".
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = lower.find("content-length:");
    if (at != std::string::npos) bodyLength = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
    while (buffer.size() < bodyLength) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // With a length of 10 and 25 bytes in the buffer, the 15 that stay are the start of the next
    // request. A body cut short by a closed connection is dropped as far as it came.
    buffer.erase(0, std::min(bodyLength, buffer.size()));
    if (!answer(fd, method, target, head)) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Taken off the list and closed under one lock: a closed number can be given to a new
  // connection, and the destructor must not shut down a number that is no longer this one's.
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::close(fd);
}

bool TestHttpServer::answer(int fd, const std::string& method, const std::string& target, const std::string& head) {
  // "/a?x=1" gives "/a"; without a '?' find() returns npos and substr() takes the whole target.
  std::string path = target.substr(0, target.find('?'));
  Page page;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the lookup and the delay, so a 404 counts too, and a test can see that a
    // request came while its answer is still held back.
    ++counts_[path];
    heads_[path] = head;
    auto it = pages_.find(path);
    if (it != pages_.end()) {
      page = it->second;
      found = true;
    } else if (!directory_.empty() && path.find("..") == std::string::npos) {
      std::ifstream file(directory_ + path, std::ios::binary);
      if (file) {
        std::ostringstream content;
        content << file.rdbuf();
        page.body = content.str();
        page.contentType = contentTypeOf(path);
        found = true;
      }
    }
  }
  if (!found) page = Page("not found", "text/plain", 404);
  if (page.delayMs > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(page.delayMs);
    // Short steps keep a long delay from holding up the destructor, which joins this thread.
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ostringstream response;
  response << "HTTP/1.1 " << page.status << " " << reason(page.status) << "\r\n";
  bool hasBody = page.status != 204 && page.status != 304;
  if (hasBody) response << "Content-Type: " << page.contentType << "\r\n";
  // A HEAD request is told the length the body would have, though the body is left out below; 204
  // and 304 say 0.
  response << "Content-Length: " << (hasBody ? page.body.size() : 0) << "\r\n";
  response << "Cache-Control: no-store\r\n";
  for (const auto& [name, value] : page.headers) response << name << ": " << value << "\r\n";
  response << "\r\n";
  if (hasBody && method != "HEAD") response << page.body;
  return sendAll(fd, response.str());
}

}  // namespace test_support
