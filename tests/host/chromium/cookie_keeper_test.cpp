// Cookies read from a browser become what Storage.setCookies takes: a
// session cookie must stay one, a persistent one keeps its expiry.
#include <gtest/gtest.h>

#include "host/chromium/cookie_keeper.h"

namespace {

using host::chromium::CookieKeeper;
using host::chromium::json;

// Converts a list of cookies as a browser reports them and compares it with the exact parameters
// expected for setting them again. The session cookie loses its "expires" of -1, while the
// persistent one keeps 1900000000.5, fraction included. The read-only fields "size" and "session"
// go, the partition key passes through whole, and an entry that is not an object is dropped
// without spoiling the others.
TEST(CookieKeeper, CookiesReadBecomeCookiesToSet) {
  const json read = json::parse(R"([
    {"name": "sid", "value": "abc", "domain": "127.0.0.1", "path": "/", "expires": -1, "size": 6,
     "httpOnly": true, "secure": false, "session": true, "sameSite": "Lax", "priority": "Medium",
     "sourceScheme": "NonSecure", "sourcePort": 8080},
    {"name": "pref", "value": "1", "domain": ".b.test", "path": "/x", "expires": 1900000000.5, "size": 5,
     "httpOnly": false, "secure": true, "session": false, "priority": "High", "sourceScheme": "Secure",
     "sourcePort": 443, "partitionKey": {"topLevelSite": "https://b.test", "hasCrossSiteAncestor": false}},
    "not a cookie"
  ])");
  const json expected = json::parse(R"([
    {"name": "sid", "value": "abc", "domain": "127.0.0.1", "path": "/", "httpOnly": true, "secure": false,
     "sameSite": "Lax", "priority": "Medium", "sourceScheme": "NonSecure", "sourcePort": 8080},
    {"name": "pref", "value": "1", "domain": ".b.test", "path": "/x", "expires": 1900000000.5, "httpOnly": false,
     "secure": true, "priority": "High", "sourceScheme": "Secure", "sourcePort": 443,
     "partitionKey": {"topLevelSite": "https://b.test", "hasCrossSiteAncestor": false}}
  ])");
  // Key order inside an object does not matter to this comparison, but the order of the cookies
  // does.
  EXPECT_EQ(CookieKeeper::asParameters(read), expected);
  EXPECT_TRUE(CookieKeeper().empty());
}

}  // namespace
