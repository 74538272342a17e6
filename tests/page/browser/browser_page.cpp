#include "browser_page.h"

namespace page::browser_testing {

void BrowserPage::SetUpTestSuite() {
  ASSERT_TRUE(test_support::BrowserFixture::instance().servePages(PAGE_BROWSER_TEST_PAGES)) << PAGE_BROWSER_TEST_PAGES;
}

void BrowserPage::SetUp() {
  control_ = fx().newControl();
  // Read right after newControl(), because the fixture reports only the latest control's window.
  controlWindow_ = fx().lastControlWindow();
  driver_.emplace(fx().desktop());
}

void BrowserPage::TearDown() {
  driver_.reset();
  control_.reset();
  // The desktop outlives the test, so the window is removed by hand.
  if (controlWindow_) fx().desktop().windows().destroyWindow(controlWindow_);
}

bool BrowserPage::open(const std::string& path, int loadTimeoutMs) {
  if (!fx().navigateAndWait(*control_, fx().url(path), loadTimeoutMs)) return false;
  return driver_->bindToWindow(controlWindow_);
}

host::ObjectHolder BrowserPage::document() {
  host::ObjectHolder holder;
  control_->browserDocument(holder);
  return holder;
}

std::string BrowserPage::keyOf(const host::ObjectHolder& element) {
  if (element.isEmpty()) return std::string();
  // "?" marks an element without the attribute, as opposed to "" for no element.
  return element.invokeVariant("getAttribute", {"data-key"}).toText().value_or("?");
}

}  // namespace page::browser_testing
