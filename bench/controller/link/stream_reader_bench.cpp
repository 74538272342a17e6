// Throughput of AgentStreamReader on a recorded agent stream: 100 page
// answers of 300 KB each, with the agent's polls between them, read in the
// 64 KiB pieces the link reads. Last line: "stream_reader: <GB/s> GB/s".
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "controller/link/agent_stream_reader.h"
#include "base/codepage.h"

namespace {

// A listing page body of exactly `size` bytes in GB18030, with "$" and
// two-byte characters in it, as the agent reads them from the marketplace.
std::string pageBody(size_t size, int page) {
  const std::string item = base::ansi("<div class=\"item\"><a href=\"/item?id=1\">商品标题 价格 $12.50</a>"
                                      "<a class=\"report\">举报该宝贝</a></div>");
  std::string body = base::ansi("<div class=\"pager\"><span class=\"current\">") + std::to_string(page) +
                     "</span></div>";
  while (body.size() + item.size() <= size) body += item;
  body.append(size - body.size(), 'x');
  return body;
}

}  // namespace

int main() {
  constexpr int kPages = 100;
  constexpr size_t kPageBytes = 300 * 1000;
  constexpr size_t kReadChunk = 64 * 1024;

  std::string stream = "A0000$A0000$";
  for (int page = 1; page <= kPages; ++page) {
    std::string body = pageBody(kPageBytes, page);
    stream += "A0020$1$" + std::to_string(body.size()) + "$" + body + "$";
    for (int poll = 0; poll < 10; ++poll) stream += "A0000$";
  }

  std::vector<controller::AgentMessage> messages;
  messages.reserve(4096);
  size_t pagesSeen = 0;
  size_t bytesRead = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::duration<double>::zero();
  int rounds = 0;
  // At least 20 rounds and one second, so the figure is steady.
  while (rounds < 20 || elapsed.count() < 1.0) {
    controller::AgentStreamReader reader;
    for (size_t at = 0; at < stream.size(); at += kReadChunk) {
      reader.feed(std::string_view(stream).substr(at, kReadChunk), messages);
      for (const auto& message : messages) pagesSeen += message.kind == controller::AgentMessageKind::kPage;
      messages.clear();
    }
    bytesRead += stream.size();
    ++rounds;
    elapsed = std::chrono::steady_clock::now() - start;
  }
  if (pagesSeen != static_cast<size_t>(kPages) * rounds) {
    std::printf("error: read %zu pages, expected %d\n", pagesSeen, kPages * rounds);
    return 1;
  }
  const double gbPerSecond = static_cast<double>(bytesRead) / elapsed.count() / 1e9;
  std::printf("stream of %d page answers of %zu bytes (%zu bytes), read %d times in %.3f s\n", kPages, kPageBytes,
              stream.size(), rounds, elapsed.count());
  std::printf("goal: >= 1 GB/s on one core: %s\n", gbPerSecond >= 1.0 ? "met" : "NOT met");
  std::printf("stream_reader: %.2f GB/s\n", gbPerSecond);
  return 0;
}
