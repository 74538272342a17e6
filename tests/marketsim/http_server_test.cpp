// The simulator's HTTP server on its own: the request log it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "http_test_client.h"
#include "marketsim/http_server.h"
#include "tests/support/collected_log.h"

namespace marketsim {
namespace {

// The handler chooses the outcome by target, and the log must show it: the status on each line,
// and the delay only where there was one.
TEST(HttpServer, LogsOneLinePerRequestWithItsOutcome) {
  HttpServer server([](const HttpRequest& request) {
    HttpResponse response;
    if (request.target == "/slow") response.delayMs = 20;
    if (request.target == "/missing") response.status = 404;
    return response;
  });
  test_support::CollectedLog log;
  server.setLog(&log);
  std::string error;
  // Port 0 lets the system pick a free port, which server.port() then reports.
  ASSERT_TRUE(server.listen(0, &error)) << error;
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  std::thread serving([&] { server.run(stop[0]); });

  EXPECT_EQ(testing::httpGet(server.port(), "/search?q=1").status, 200);
  EXPECT_EQ(testing::httpGet(server.port(), "/missing").status, 404);
  EXPECT_EQ(testing::httpGet(server.port(), "/slow").status, 200);
  testing::HttpTestClient client(server.port());
  // The spaces in the method make a request line with too many parts.
  client.request("BAD REQUEST LINE", "");

  // One byte on the pipe makes run return. The join before reading the log ensures that the server
  // thread has finished writing.
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  serving.join();
  ::close(stop[0]);
  ::close(stop[1]);
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "GET /search?q=1 -> 200");
  EXPECT_EQ(lines[1], "GET /missing -> 404");
  EXPECT_EQ(lines[2], "GET /slow -> 200 after 20 ms");
  EXPECT_TRUE(log.contains("bad request -> 400")) << lines.size();
}

}  // namespace
}  // namespace marketsim
