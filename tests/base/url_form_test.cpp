#include "base/url_form.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UrlForm, EncodesWhatABrowserEncodesAfterTheHost) {
  struct Case {
    const char* typed;
    const char* sent;
  };
  for (const Case& c : {
           Case{"http://h/search?q=连衣裙", "http://h/search?q=%E8%BF%9E%E8%A1%A3%E8%A3%99"},
           Case{"http://h/search?q=%E8%BF%9E", "http://h/search?q=%E8%BF%9E"},  // escapes stay as written
           Case{"http://h/search?q=%e8%bf%9e", "http://h/search?q=%e8%bf%9e"},
           Case{"http://h/a b/\"<x>\"?q=1#f é", "http://h/a%20b/%22%3Cx%3E%22?q=1#f%20%C3%A9"},
           Case{"https://例子.测试:8080/p?q=1", "https://例子.测试:8080/p?q=1"},  // the host is not escaped
           Case{"https://例子.测试", "https://例子.测试"},
           Case{"http://h/?q=50%off&a=%zz", "http://h/?q=50%off&a=%zz"},  // a lone % stays
           Case{"/search?q=裙", "/search?q=%E8%A3%99"},                    // no host: all of it
       }) {
    EXPECT_EQ(browserFormUrl(c.typed), c.sent) << c.typed;
  }
}

TEST(UrlForm, SameUrlTakesBothFormsAndTheCaseOfEscapesAsOne) {
  EXPECT_TRUE(sameUrl("http://h/s?q=连衣裙", "http://h/s?q=%E8%BF%9E%E8%A1%A3%E8%A3%99"));
  EXPECT_TRUE(sameUrl("http://h/s?q=%e8%bf%9e", "http://h/s?q=连"));
  EXPECT_FALSE(sameUrl("http://h/s?q=A", "http://h/s?q=a"));  // outside escapes case counts
  EXPECT_FALSE(sameUrl("http://h/s?q=连", "http://h/s?q=裙"));
  EXPECT_FALSE(sameUrl("http://h/s?q=1", "http://h/s?q=12"));
  EXPECT_FALSE(sameUrl("http://h/s?q=%41", "http://h/s?q=A"));  // an escape is not its letter
}

}  // namespace
}  // namespace base
