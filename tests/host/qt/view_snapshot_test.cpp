// Snapshots of the browser views: each window's view kept as a PNG file in
// the snapshot folder, replaced as its page changes, at most once a second,
// and never seen half-written. Real headless Chromium, pages from a local
// server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/temporary_folder.h"
#include "host/qt/qt_host.h"
#include "host/qt/qt_window.h"
#include "host/qt/view_snapshot.h"
#include "host/qt/viewed_browser_control.h"
#include "tests/host/qt/keeper_window.h"
#include "tests/support/collected_log.h"
#include "tests/support/test_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using host::ControlKind;
using host::ScrollBars;

// With no margin and full height the colour covers the whole view, so the middle pixel alone can
// tell one page from another.
std::string colourPage(const char* colour) {
  return std::string("<!doctype html><style>html,body{margin:0;height:100%;background:") + colour +
         "}</style><body></body>";
}

// A page that repaints itself every 30 ms.
const char kBusyPage[] = R"(<!doctype html><style>html,body{margin:0;height:100%}</style><body><script>
  let step = 0;
  setInterval(() => { document.body.style.background = 'rgb(0,' + (++step * 7 % 256) + ',0)'; }, 30);
</script></body>)";

// A file that cannot be opened gives an empty string, which isWholePng then counts as broken.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A PNG file read whole: the signature first, the IEND chunk last.
bool isWholePng(const std::string& bytes) {
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  static const std::string kEnd("IEND\xae\x42\x60\x82", 8);
  // The length is checked first because the subtraction below is unsigned and would wrap around
  // for a string shorter than the end mark.
  return bytes.size() > kSignature.size() + kEnd.size() && bytes.compare(0, 8, kSignature) == 0 &&
         bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

TEST(ViewSnapshot, AWriteThatFailsIsLoggedNamingTheFile) {
  test_support::CollectedLog log;
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // The folder is never created, and the process id keeps the name apart from those of other runs,
  // so opening the file for writing has to fail.
  const QString path = QString::fromStdString((std::filesystem::temp_directory_path() / "no-such-folder-" /
                                               std::to_string(::getpid()) / "main.png").string());
  host::qt::ViewSnapshot snapshot(path, [&] { return picture; }, nullptr, log);
  // No events are pumped in this test: the attempt to write and its log line both have to happen
  // within this call.
  snapshot.pageChanged();
  EXPECT_EQ(snapshot.written(), 0);
  ASSERT_EQ(log.lines().size(), 1u);
  // Just the beginning of the line is compared; the reason after the colon is left open.
  EXPECT_EQ(log.lines()[0].rfind("agent: cannot write the snapshot " + path.toStdString() + ": ", 0), 0u)
      << log.lines()[0];
}

class ViewSnapshotTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    temporary_ = new base::TemporaryFolder("agent-snapshots");
    folder_ = &temporary_->path();
    server_ = new test_support::TestHttpServer();
    server_->addPage("/red.html", colourPage("rgb(255,0,0)"));
    server_->addPage("/blue.html", colourPage("rgb(0,0,255)"));
    server_->addPage("/busy.html", kBusyPage);
    host::qt::QtHostOptions options;
    options.snapshotDirectory = *folder_;
    host_ = new host::qt::QtHost(options);
    keeper_ = new std::shared_ptr<host::Window>(host::qt::testing::loadKeeperWindow(*host_));
  }
  static void TearDownTestSuite() {
    delete keeper_;
    delete host_;
    delete server_;
    delete temporary_;
  }
  void TearDown() override {
    for (auto& window : windows_) host_->destroyWindow(*window);
    host_->processPendingEvents();
  }

  // A window of that name with one browser control of that size.
  host::qt::QtWindow& windowWithBrowser(const std::string& name, int width, int height) {
    host::WindowForm form;
    form.name = name;
    // The control sits at 8, 8, so 16 more in each direction leaves the same margin of 8 on the
    // far sides.
    form.width = width + 16;
    form.height = height + 16;
    form.controls = {{"互联网浏览器1", ControlKind::kWebBrowser, 8, 8, width, height, "", ScrollBars::kNone, false, ""}};
    windows_.push_back(host_->loadWindow(form, {}, false));
    // The vector holds shared pointers, so a reference returned earlier stays good when a later
    // window makes the vector grow.
    return static_cast<host::qt::QtWindow&>(*windows_.back());
  }

  static bool pumpUntil(const std::function<bool()>& done, int boundMs = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!done() && Clock::now() < end) host_->processPendingEvents();
    return done();
  }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
  }

  static std::string path(const std::string& file) { return *folder_ + "/" + file; }

  // True once the file is a picture of that size whose middle is that colour.
  static bool shows(const std::string& file, QSize size, QColor colour) {
    QImage picture(QString::fromStdString(path(file)), "PNG");
    // A missing or unreadable file loads as a null image of size 0 x 0, which fails here before
    // any pixel is read.
    if (picture.size() != size) return false;
    const QColor middle = picture.pixelColor(size.width() / 2, size.height() / 2);
    // Each channel may be off by up to 39. Red and blue differ by 255 in two channels, so one
    // cannot pass for the other.
    return std::abs(middle.red() - colour.red()) < 40 && std::abs(middle.green() - colour.green()) < 40 &&
           std::abs(middle.blue() - colour.blue()) < 40;
  }

  static base::TemporaryFolder* temporary_;
  static const std::string* folder_;
  static test_support::TestHttpServer* server_;
  static host::qt::QtHost* host_;
  static std::shared_ptr<host::Window>* keeper_;
  // Not static, unlike the members above, so each test starts with an empty list and TearDown
  // destroys just its own windows.
  std::vector<std::shared_ptr<host::Window>> windows_;
};

base::TemporaryFolder* ViewSnapshotTest::temporary_ = nullptr;
const std::string* ViewSnapshotTest::folder_ = nullptr;
test_support::TestHttpServer* ViewSnapshotTest::server_ = nullptr;
host::qt::QtHost* ViewSnapshotTest::host_ = nullptr;
std::shared_ptr<host::Window>* ViewSnapshotTest::keeper_ = nullptr;

TEST_F(ViewSnapshotTest, EachWindowsViewIsKeptAsAPictureOfItsSizeAndReplacedWhenItsPageChanges) {
  ASSERT_FALSE(folder_->empty());
  auto& main = windowWithBrowser("MainWindow", 1032, 640);
  auto& login = windowWithBrowser("LoginWindow", 1200, 800);
  main.browser("互联网浏览器1")->browserNavigate(url("/red.html"));
  login.browser("互联网浏览器1")->browserNavigate(url("/blue.html"));
  // The file names differ from the window names: "MainWindow" is kept as main.png and
  // "LoginWindow" as login.png.
  EXPECT_TRUE(pumpUntil([] { return shows("main.png", {1032, 640}, Qt::red); }));
  EXPECT_TRUE(pumpUntil([] { return shows("login.png", {1200, 800}, Qt::blue); }));

  main.browser("互联网浏览器1")->browserNavigate(url("/blue.html"));
  // The same file was red a moment ago, so this turns true only when the picture has been
  // replaced.
  EXPECT_TRUE(pumpUntil([] { return shows("main.png", {1032, 640}, Qt::blue); }));
  // Nothing but the two pictures: no temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(*folder_)) names.push_back(entry.path().filename());
  // Directory entries come in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"login.png", "main.png"}));
}

// A page that repaints all the time: the picture is written at most once a
// second, and a reader that opens it meanwhile always finds a whole file.
TEST_F(ViewSnapshotTest, ABusyPageIsWrittenAtMostOnceASecondAndNeverSeenHalfWritten) {
  auto& main = windowWithBrowser("MainWindow", 1032, 640);
  auto* viewed = dynamic_cast<host::qt::ViewedBrowserControl*>(main.browser("互联网浏览器1"));
  // The dynamic_cast gives null if the control is of another class, so this has to be checked
  // before the view is asked for.
  ASSERT_NE(viewed, nullptr);
  host::qt::ViewSnapshot* snapshot = viewed->view()->snapshot();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->path(), QString::fromStdString(path("main.png")));
  viewed->browserNavigate(url("/busy.html"));
  // The reader may start only when a picture exists, because a missing file would count as a
  // broken one.
  ASSERT_TRUE(pumpUntil([&] { return snapshot->written() > 0; }));

  std::atomic<bool> reading{true};
  std::atomic<int> reads{0}, broken{0};
  std::thread reader([&] {
    while (reading) {
      // The file is opened again in each round with nothing to coordinate it with the writer, so
      // reads can fall into the middle of a replacement.
      if (!isWholePng(fileBytes(path("main.png")))) ++broken;
      ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int before = snapshot->written();
  const int framesBefore = viewed->view()->framesReceived();
  const Clock::time_point start = Clock::now();
  // The result is not used: if the bound passes first, the check of `writes` below fails and says
  // so.
  pumpUntil([&] { return snapshot->written() >= before + 3; });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reading = false;
  // The thread uses local variables by reference, so it has to finish before they go, and before
  // its counters are judged.
  reader.join();

  const int writes = snapshot->written() - before;
  EXPECT_GE(writes, 3) << "the picture kept being replaced";
  // The first write may come right after the start and the others a second apart, hence the 1
  // added: in 2.3 seconds, 2 + 1 = 3 writes are allowed.
  EXPECT_LE(writes, static_cast<int>(seconds) + 1) << writes << " writes in " << seconds << " s";
  // More frames than writes shows that changes really were held back; with a slow page, the limit
  // above would prove nothing.
  EXPECT_GT(viewed->view()->framesReceived() - framesBefore, writes) << "the page repainted more often";
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
}

}  // namespace
