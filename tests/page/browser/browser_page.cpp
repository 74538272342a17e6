#include "browser_page.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace page::browser_testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void BrowserPage::SetUpTestSuite() {
  auto& fixture = test_support::BrowserFixture::instance();
  std::string otherSite = fixture.url("/", "b.test");
  otherSite.pop_back();  // the origin, without the "/"
  const std::string directory = PAGE_BROWSER_TEST_PAGES;
  DIR* dir = opendir(directory.c_str());
  ASSERT_NE(dir, nullptr) << directory;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() < 5 || name.substr(name.size() - 5) != ".html") continue;
    std::string body = readFile(directory + "/" + name);
    for (size_t at; (at = body.find("{{B}}")) != std::string::npos;) body.replace(at, 5, otherSite);
    fixture.server().addPage("/" + name, body);
  }
  closedir(dir);
}

void BrowserPage::SetUp() {
  control_ = fx().newControl();
  controlWindow_ = fx().lastControlWindow();
  driver_.emplace(fx().desktop());
}

void BrowserPage::TearDown() {
  driver_.reset();
  control_.reset();
  if (controlWindow_) fx().desktop().windows().destroyWindow(controlWindow_);
}

bool BrowserPage::open(const std::string& path) {
  if (!fx().navigateAndWait(*control_, fx().url(path))) return false;
  return driver_->bindToWindow(controlWindow_);
}

host::ObjectHolder BrowserPage::document() {
  host::ObjectHolder holder;
  control_->browserDocument(holder);
  return holder;
}

std::string BrowserPage::keyOf(const host::ObjectHolder& element) {
  if (element.isEmpty()) return std::string();
  return element.invokeVariant("getAttribute", {"data-key"}).toText().value_or("?");
}

}  // namespace page::browser_testing
