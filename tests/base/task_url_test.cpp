// The check of task addresses that the agent and the controller share.
#include "base/task_url.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

using F = TaskUrlFault;

TEST(TaskUrl, OnlyWebAddressesAreOpened) {
  struct Case {
    std::string url;
    bool opened;
  } cases[] = {
      {"https://s.taobao.com/search?q=1", true},
      {"http://127.0.0.1:8080/x", true},
      {"HTTPS://S.TAOBAO.COM/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"about:blank", false},
      {"https:relative", false},
      {" https://x/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(taskUrlFault(c.url) != F::kNotWebAddress, c.opened);
  }
}

TEST(TaskUrl, HostsAndPortsThatDoNotParseAreRefused) {
  struct Case {
    std::string url;
    TaskUrlFault fault;
  } cases[] = {
      {"https://s.taobao.com/search?q=1", F::kNone},
      {"http://127.0.0.1:8080/x", F::kNone},
      {"http://user:pass@host:65535", F::kNone},
      {"http://a:/", F::kNone},  // an empty port is the default one
      {"http://[::1]:80/", F::kNone},
      {"http://%41b.test/", F::kNone},
      {"http://exa mple.com/", F::kNone},  // the browser's request fails, it is not refused
      {"http://host?q=[x]", F::kNone},
      {"http://", F::kNoHost},
      {"https://", F::kNoHost},
      {"http:///path", F::kNoHost},
      {"http://user@/", F::kNoHost},
      {"http://:80/", F::kNoHost},
      {"http://[", F::kBadHost},
      {"http://[]/", F::kBadHost},
      {"http://[x]/", F::kBadHost},
      {"http://[::1]x/", F::kBadHost},
      {"http://a:99999/", F::kBadPort},
      {"http://a:65536/", F::kBadPort},
      {"http://a:8o/", F::kBadPort},
      {"http://a:-1/", F::kBadPort},
      {"http://[::1]:70000/", F::kBadPort},
      {"http://%zz/", F::kBadHost},
      {"http://a%4/", F::kBadHost},
      {"http://a\tb/", F::kBadHost},
      {"http://a<b/", F::kBadHost},
      {"http://a|b/", F::kBadHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(taskUrlFault(c.url), c.fault);
    EXPECT_EQ(std::string(taskUrlFaultText(c.fault)).empty(), c.fault == F::kNone);
  }
}

}  // namespace
}  // namespace base
