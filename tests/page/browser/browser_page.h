// Fixture for PageDriver tests on a real headless Chromium: the fixture pages
// of pages/ served over local HTTP ("{{B}}" in a page stands for the origin
// of the other site, b.test), a browser control per test and a driver on the
// fixture's desktop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "host/chromium/chromium_browser_control.h"
#include "page/page_driver.h"
#include "tests/support/browser_fixture.h"

namespace page::browser_testing {

class BrowserPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Navigates the control to the fixture page (e.g. "/query.html") and binds
  // the driver from the control's top-level window, waiting up to
  // `loadTimeoutMs` for the page to load. False when it fails.
  bool open(const std::string& path, int loadTimeoutMs = 20000);
  // The control's current document.
  host::ObjectHolder document();
  // The element's "data-key" attribute: how the fixture pages name elements.
  static std::string keyOf(const host::ObjectHolder& element);

  test_support::BrowserFixture& fx() { return test_support::BrowserFixture::instance(); }

  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
  host::WindowHandle controlWindow_ = 0;
  std::optional<PageDriver> driver_;
};

}  // namespace page::browser_testing
