#include "controller/link/http_request_screen.h"

#include <gtest/gtest.h>

namespace controller {
namespace {

TEST(HttpRequestScreen, ToldByTheFirstBytes) {
  struct Case {
    const char* bytes;
    bool complete;
    FirstBytes verdict;
  };
  const Case cases[] = {
      {"jr4321", false, FirstBytes::kAgentLike},
      {"A0000$", false, FirstBytes::kAgentLike},
      {"A0020$1$5$hello$", false, FirstBytes::kAgentLike},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nA0020$1$1$x$", false, FirstBytes::kHttp},
      {"GET /favicon.ico HTTP/1.1\r\n", false, FirstBytes::kHttp},
      {"OPTIONS ", false, FirstBytes::kHttp},
      // Split before the space: a method still to be completed.
      {"POS", false, FirstBytes::kUndecided},
      {"POS", true, FirstBytes::kAgentLike},
      {"FOO /x HTTP/1.0\r\n", false, FirstBytes::kHttp},
      {"x\r\nContent-Length: 12\r\n", false, FirstBytes::kHttp},
      {"x\nhost:a\n", false, FirstBytes::kHttp},
      {"hello", false, FirstBytes::kUndecided},
      {"hello", true, FirstBytes::kAgentLike},
      {"hello\nworld", false, FirstBytes::kAgentLike},
      {"get / http/1.1\n", false, FirstBytes::kAgentLike},  // methods are upper case
  };
  for (const Case& c : cases) EXPECT_EQ(screenFirstBytes(c.bytes, c.complete), c.verdict) << c.bytes;
}

}  // namespace
}  // namespace controller
