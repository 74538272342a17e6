// The embedded browser on the Qt host: the screencast view sized to its
// control, the clipped login browser, input from the user and from mouse
// messages. Real headless Chromium, pages from a local server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QInputMethodEvent>
#include <QTest>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "host/automation.h"
#include "base/codepage.h"
#include "base/temporary_folder.h"
#include "host/qt/browser_view.h"
#include "host/qt/qt_host.h"
#include "host/qt/qt_window.h"
#include "host/qt/viewed_browser_control.h"
#include "marketsim/sim_options.h"
#include "tests/marketsim/running_market.h"
#include "tests/host/qt/keeper_window.h"
#include "tests/support/test_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using host::ControlKind;
using host::ScrollBars;

const char kColoursPage[] = R"(<!doctype html><html><head><style>
  html, body { margin: 0; height: 100%; background: rgb(255, 0, 0); overflow: hidden; }
  #corner { position: fixed; right: 0; bottom: 0; width: 16px; height: 16px; background: rgb(0, 0, 255); }
  #marker { position: absolute; left: 795px; top: 240px; width: 20px; height: 20px; background: rgb(0, 255, 0); }
</style></head><body><div id="corner"></div><div id="marker"></div></body></html>)";

const char kInputPage[] = R"(<!doctype html><html><head><style>
  body { margin: 0; height: 3000px; }
  #box { position: absolute; left: 20px; top: 20px; width: 300px; height: 30px; font-size: 16px; }
  #link { position: absolute; left: 20px; top: 100px; font-size: 20px; }
</style></head><body>
  <input id="box">
  <a id="link" href="/next.html">next page</a>
  <script>
    document.addEventListener('click', e => { document.title = 'click ' + e.clientX + ',' + e.clientY; });
  </script>
</body></html>)";

class BrowserViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test_support::TestHttpServer();
    server_->addPage("/colours.html", kColoursPage);
    server_->addPage("/input.html", kInputPage);
    server_->addPage("/next.html", "<!doctype html><title>next</title><p>arrived</p>");
    // Views cast here although no one sees them (Qt's offscreen platform).
    host::qt::QtHostOptions options;
    options.framesWithoutDisplay = true;
    host_ = new host::qt::QtHost(options);
    keeper_ = new std::shared_ptr<host::Window>(host::qt::testing::loadKeeperWindow(*host_));
  }
  static void TearDownTestSuite() {
    delete keeper_;
    delete host_;
    delete server_;
  }
  void TearDown() override {
    for (auto& window : windows_) host_->destroyWindow(*window);
    host_->processPendingEvents();
  }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + path;
  }

  host::qt::QtWindow& load(const host::WindowForm& form) {
    windows_.push_back(host_->loadWindow(form, {}, false));
    return static_cast<host::qt::QtWindow&>(*windows_.back());
  }

  // A window like the main window's browser part: a 1032x640 browser at 8,8.
  host::qt::QtWindow& mainLike() {
    host::WindowForm form;
    form.name = "Main";
    form.width = 1048;
    form.height = 656;
    form.controls = {{"互联网浏览器1", ControlKind::kWebBrowser, 8, 8, 1032, 640, "", ScrollBars::kNone, false, ""}};
    return load(form);
  }

  static bool pumpUntil(const std::function<bool()>& done, int boundMs = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!done() && Clock::now() < end) host_->processPendingEvents();
    return done();
  }

  static bool navigate(host::BrowserControl& browser, const std::string& address) {
    browser.browserNavigate(address);
    return pumpUntil([&] { return browser.browserReadyState() == host::kReadyStateComplete; });
  }

  static host::ObjectHolder document(host::BrowserControl& browser) {
    host::ObjectHolder holder;
    browser.browserDocument(holder);
    return holder;
  }

  static std::string title(host::BrowserControl& browser) { return document(browser).readText("title"); }

  static host::qt::BrowserView* viewOf(host::qt::QtWindow& window, const char* control) {
    auto* viewed = dynamic_cast<host::qt::ViewedBrowserControl*>(window.browser(control));
    return viewed ? viewed->view() : nullptr;
  }

  static QColor pixel(const QImage& image, int x, int y) {
    return image.isNull() || !image.rect().contains(x, y) ? QColor() : image.pixelColor(x, y);
  }

  // JPEG frames are close, not exact.
  static bool near(const QColor& actual, const QColor& expected) {
    return actual.isValid() && std::abs(actual.red() - expected.red()) < 40 &&
           std::abs(actual.green() - expected.green()) < 40 && std::abs(actual.blue() - expected.blue()) < 40;
  }

  static test_support::TestHttpServer* server_;
  static host::qt::QtHost* host_;
  static std::shared_ptr<host::Window>* keeper_;
  std::vector<std::shared_ptr<host::Window>> windows_;
};

test_support::TestHttpServer* BrowserViewTest::server_ = nullptr;
host::qt::QtHost* BrowserViewTest::host_ = nullptr;
std::shared_ptr<host::Window>* BrowserViewTest::keeper_ = nullptr;

TEST_F(BrowserViewTest, RenderingWindowIsAChildOfTheControl) {
  auto& window = mainLike();
  host::BrowserControl* browser = window.browser("互联网浏览器1");
  ASSERT_NE(browser, nullptr);
  const host::WindowHandle control = window.controlHandle("互联网浏览器1");
  EXPECT_EQ(host_->windows().parentOf(browser->renderingWindow()), control);
  EXPECT_EQ(host_->windows().className(browser->renderingWindow()), "Internet Explorer_Server");
  EXPECT_EQ(host_->windows().parentOf(control), window.handle());
}

TEST_F(BrowserViewTest, ScreencastShowsThePageSizedToTheControlAndFollowsChanges) {
  auto& window = mainLike();
  host::BrowserControl& browser = *window.browser("互联网浏览器1");
  host::qt::BrowserView* view = viewOf(window, "互联网浏览器1");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSize(1032, 640));
  ASSERT_TRUE(navigate(browser, url("/colours.html")));

  host::ObjectHolder root = document(browser).readObject("documentElement");
  EXPECT_EQ(root.readNumber("clientWidth"), 1032);
  EXPECT_EQ(root.readNumber("clientHeight"), 640);

  // The corner square sits at the bottom right of the frame: page and view agree on the size.
  ASSERT_TRUE(pumpUntil([&] {
    QImage frame = view->currentFrame();
    return frame.size() == QSize(1032, 640) && near(pixel(frame, 1028, 636), Qt::blue) &&
           near(pixel(frame, 500, 300), Qt::red);
  })) << "frame " << view->currentFrame().width() << "x" << view->currentFrame().height();

  host::ObjectHolder style = document(browser).readObject("body").readObject("style");
  ASSERT_TRUE(style.writeProperty("background", host::Variant(std::string("rgb(255, 255, 0)"))));
  EXPECT_TRUE(pumpUntil([&] { return near(pixel(view->currentFrame(), 500, 300), Qt::yellow); }));
}

TEST_F(BrowserViewTest, LoginBrowserShowsOnlyItsClippedPartBesideTheMainBrowser) {
  auto& main = mainLike();
  host::BrowserControl& mainBrowser = *main.browser("互联网浏览器1");
  ASSERT_TRUE(navigate(mainBrowser, url("/colours.html")));

  host::WindowForm form;
  form.name = "Login";
  form.width = 343;
  form.height = 536;
  form.controls = {
      {"外形框1", ControlKind::kShapeBox, -8, 0, 344, 356, "", ScrollBars::kNone, false, ""},
      {"互联网浏览器1", ControlKind::kWebBrowser, -785, -230, 1200, 800, "", ScrollBars::kNone, false, "外形框1"},
  };
  auto& window = load(form);
  host::BrowserControl& browser = *window.browser("互联网浏览器1");
  ASSERT_TRUE(navigate(browser, url("/colours.html")));
  host::ObjectHolder root = document(browser).readObject("documentElement");
  EXPECT_EQ(root.readNumber("clientWidth"), 1200);
  EXPECT_EQ(root.readNumber("clientHeight"), 800);

  // The page's point (795, 240) shows at window (795 - 785 - 8, 240 - 230).
  QWidget* top = window.widget();
  ASSERT_TRUE(pumpUntil([&] {
    QImage shot = top->grab().toImage();
    return near(pixel(shot, 2 + 10, 10 + 10), Qt::green) && near(pixel(shot, 100, 100), Qt::red) &&
           near(pixel(shot, 100, 400), top->palette().window().color());
  }));

  // Sizing the second page left the first one as it was.
  EXPECT_EQ(document(mainBrowser).readObject("documentElement").readNumber("clientWidth"), 1032);
  host::qt::BrowserView* mainView = viewOf(main, "互联网浏览器1");
  document(mainBrowser).readObject("body").readObject("style").writeProperty(
      "background", host::Variant(std::string("rgb(255, 255, 0)")));
  EXPECT_TRUE(pumpUntil([&] {
    QImage frame = mainView->currentFrame();
    return frame.size() == QSize(1032, 640) && near(pixel(frame, 1028, 636), Qt::blue) &&
           near(pixel(frame, 500, 300), Qt::yellow);
  }));
}

TEST_F(BrowserViewTest, MouseMessagesToTheRenderingWindowClickAtTheDecodedPosition) {
  auto& window = mainLike();
  host::BrowserControl& browser = *window.browser("互联网浏览器1");
  ASSERT_TRUE(navigate(browser, url("/input.html")));
  host::WindowRegistry& registry = host_->windows();
  const host::WindowHandle target = browser.renderingWindow();
  const intptr_t position = host::mousePositionParameter(613, 402);
  registry.sendMessage(target, host::kMouseMove, 0, position);
  registry.sendMessage(target, host::kLeftButtonDown, 1, position);
  registry.sendMessage(target, host::kLeftButtonUp, 0, position);
  EXPECT_TRUE(pumpUntil([&] { return title(browser) == "click 613,402"; })) << title(browser);
}

TEST_F(BrowserViewTest, UserClicksTypesWithAnImeScrollsAndFollowsALink) {
  auto& window = mainLike();
  window.widget()->activateWindow();
  host::BrowserControl& browser = *window.browser("互联网浏览器1");
  host::qt::BrowserView* view = viewOf(window, "互联网浏览器1");
  ASSERT_TRUE(navigate(browser, url("/input.html")));

  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 35));
  ASSERT_TRUE(pumpUntil([&] { return title(browser) == "click 60,35"; })) << title(browser);
  EXPECT_TRUE(view->hasFocus());

  QTest::keyClicks(view, "ab");
  QTest::keyClick(view, Qt::Key_Backspace);
  QTest::keyClicks(view, "c");
  QInputMethodEvent composing(QString::fromUtf8("zhong"), {});
  QApplication::sendEvent(view, &composing);
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("中文"));
  QApplication::sendEvent(view, &commit);
  host::ObjectHolder box = document(browser).invokeObject("getElementById", {host::Variant(std::string("box"))});
  EXPECT_TRUE(pumpUntil([&] { return box.readText("value") == base::ansi("ac中文"); })) << box.readText("value");

  QWheelEvent wheel(QPointF(300, 300), view->mapToGlobal(QPointF(300, 300)), QPoint(), QPoint(0, -240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  host::ObjectHolder root = document(browser).readObject("documentElement");
  EXPECT_TRUE(pumpUntil([&] { return root.readNumber("scrollTop") > 0; }));
  root.writeProperty("scrollTop", host::Variant(0));
  pumpUntil([&] { return root.readNumber("scrollTop") == 0; });

  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 112));
  EXPECT_TRUE(pumpUntil([&] {
    return browser.browserReadyState() == host::kReadyStateComplete && title(browser) == "next";
  })) << title(browser);
}

// A wait on the ready state sleeps between the browser's events (and its own
// bound) instead of passing every millisecond, and sees the page complete.
TEST_F(BrowserViewTest, WaitForEventsSleepsWhileAPageLoads) {
  test_support::Page slowImage("", "image/png", 404);
  slowImage.delayMs = 1500;
  server_->addPage("/slow-image", slowImage);
  server_->addPage("/slow.html", "<!doctype html><p>loading</p><img src='/slow-image'>");
  auto& window = mainLike();
  host::BrowserControl& browser = *window.browser("互联网浏览器1");
  browser.browserNavigate(url("/slow.html"));
  const auto start = Clock::now();
  int passes = 0;
  while (browser.browserReadyState() != host::kReadyStateComplete && Clock::now() - start < std::chrono::seconds(20)) {
    host_->waitForEvents(60000);
    ++passes;
  }
  ASSERT_EQ(browser.browserReadyState(), host::kReadyStateComplete);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
  // 1.5 s at one pass per 50 ms is 30; the page's own events add a few.
  EXPECT_LT(passes, 300);
}

// The marketplace's verification slider, solved as a person does: a press on
// the knob, moves with the button held, the release at the end of the track,
// all through the view's mouse input. A drag that stops halfway does not
// count; the full one makes the site show the listing.
TEST_F(BrowserViewTest, AVerificationSliderIsSolvedByADragThroughTheView) {
  marketsim::MarketOptions options;
  marketsim::parsePageSet("1", options.wallPages);
  marketsim::testing::RunningMarket market(options);
  ASSERT_TRUE(market.listening());
  auto& window = mainLike();
  host::BrowserControl& browser = *window.browser("互联网浏览器1");
  host::qt::BrowserView* view = viewOf(window, "互联网浏览器1");
  auto body = [&] { return base::ansiToUtf8(document(browser).readObject("body").readText("innerHTML")); };

  // Logged in by the login page's quick-login button, clicked in the view.
  ASSERT_TRUE(navigate(browser, market.origin() + "/member/login.jhtml"));
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(957, 432));
  ASSERT_TRUE(pumpUntil([&] { return body().find("您已登录") != std::string::npos; })) << body();

  ASSERT_TRUE(navigate(browser, market.origin() + "/search?q=1"));
  ASSERT_NE(body().find("nc_knob"), std::string::npos) << body();
  auto byId = [&](const char* id) { return document(browser).invokeObject("getElementById", {std::string(id)}); };
  const int end = static_cast<int>(byId("nc_track").readNumber("clientWidth") - byId("nc_knob").readNumber("offsetWidth"));
  ASSERT_GT(end, 130);
  // Moves go out at a person's pace: each one after the page has shown the
  // one before. A burst would reach a busy page as one coalesced move, as in
  // any browser, and the slider rightly refuses a drag of one or two moves.
  auto knobLeft = [&] { return byId("nc_knob").readObject("style").readText("left"); };
  auto knobAt = [&](int offset) { return pumpUntil([&] { return knobLeft() == std::to_string(offset) + "px"; }); };
  auto drag = [&](int distance) {
    const QPoint knob(386, 297);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
      QApplication::sendEvent(view, &event);
      host_->processPendingEvents();
    };
    send(QEvent::MouseMove, knob, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, knob, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 10; ++step) {
      const int offset = distance * step / 10;
      send(QEvent::MouseMove, knob + QPoint(offset, step % 3), Qt::NoButton, Qt::LeftButton);
      ASSERT_TRUE(knobAt(std::min(offset, end))) << "move " << step << ", knob at " << knobLeft();
    }
    send(QEvent::MouseButtonRelease, knob + QPoint(distance, 0), Qt::LeftButton, Qt::NoButton);
  };
  ASSERT_NO_FATAL_FAILURE(drag(130));
  EXPECT_TRUE(pumpUntil([&] { return body().find("验证失败") != std::string::npos; })) << body();
  EXPECT_EQ(body().find("class=\"current\""), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(drag(290));
  EXPECT_TRUE(pumpUntil([&] {
    return browser.browserReadyState() == host::kReadyStateComplete &&
           body().find("<span class=\"current\">1</span>") != std::string::npos;
  })) << body();
}

TEST_F(BrowserViewTest, ViewShowsTheNewPageAfterTheBrowserDied) {
  auto& window = mainLike();
  auto* viewed = dynamic_cast<host::qt::ViewedBrowserControl*>(window.browser("互联网浏览器1"));
  ASSERT_NE(viewed, nullptr);
  ASSERT_TRUE(navigate(*viewed, url("/input.html")));
  const pid_t browserProcess = viewed->control().browser().processId();
  ASSERT_GT(browserProcess, 0);
  ASSERT_EQ(::kill(browserProcess, SIGKILL), 0);
  ASSERT_TRUE(pumpUntil([&] { return viewed->browserReadyState() != host::kReadyStateComplete; }));

  // The next navigation starts the browser again with a new page; the view
  // sizes that page and casts it.
  ASSERT_TRUE(navigate(*viewed, url("/colours.html")));
  host::qt::BrowserView* view = viewed->view();
  EXPECT_TRUE(pumpUntil([&] {
    QImage frame = view->currentFrame();
    return frame.size() == QSize(1032, 640) && near(pixel(frame, 1028, 636), Qt::blue);
  }));
  EXPECT_EQ(document(*viewed).readObject("documentElement").readNumber("clientWidth"), 1032);
}

TEST_F(BrowserViewTest, AViewNoOneSeesSizesItsPageAndCastsOnlyWhileItKeepsASnapshot) {
  // A host as the agent's is without a display, beside the fixture's.
  host::qt::QtHost unseenHost;
  std::shared_ptr<host::Window> keeper = host::qt::testing::loadKeeperWindow(unseenHost);
  host::WindowForm form;
  form.name = "Main";
  form.width = 1048;
  form.height = 656;
  form.controls = {{"互联网浏览器1", ControlKind::kWebBrowser, 8, 8, 1032, 640, "", ScrollBars::kNone, false, ""}};
  std::shared_ptr<host::Window> unseenWindow = unseenHost.loadWindow(form, {}, false);
  auto& unseen = static_cast<host::qt::QtWindow&>(*unseenWindow);
  host::BrowserControl& unseenBrowser = *unseen.browser("互联网浏览器1");
  host::qt::BrowserView* unseenView = viewOf(unseen, "互联网浏览器1");
  ASSERT_NE(unseenView, nullptr);
  auto& seen = mainLike();
  host::qt::BrowserView* seenView = viewOf(seen, "互联网浏览器1");
  ASSERT_TRUE(navigate(unseenBrowser, url("/colours.html")));
  ASSERT_TRUE(navigate(*seen.browser("互联网浏览器1"), url("/colours.html")));

  // Sized as a seen one is, without a frame while the seen one has its own.
  EXPECT_EQ(document(unseenBrowser).readObject("documentElement").readNumber("clientWidth"), 1032);
  ASSERT_TRUE(pumpUntil([&] { return near(pixel(seenView->currentFrame(), 1028, 636), Qt::blue); }));
  EXPECT_EQ(unseenView->framesReceived(), 0);

  // A snapshot is a picture someone looks at: the cast starts.
  base::TemporaryFolder folder("view-unseen");
  ASSERT_TRUE(folder.made());
  unseenView->keepSnapshot(QString::fromStdString(folder.path() + "/main.png"));
  EXPECT_TRUE(pumpUntil([&] { return near(pixel(unseenView->currentFrame(), 1028, 636), Qt::blue); }));
  unseenHost.destroyWindow(*unseenWindow);
  unseenHost.processPendingEvents();
}

// Frames only while someone can see them: none while the window is hidden or
// minimised, the page as it is now once it shows again.
TEST_F(BrowserViewTest, AViewCastsOnlyWhileItsWindowShowsIt) {
  auto& window = mainLike();
  host::qt::BrowserView* view = viewOf(window, "互联网浏览器1");
  ASSERT_NE(view, nullptr);
  auto& control = dynamic_cast<host::qt::ViewedBrowserControl&>(*window.browser("互联网浏览器1")).control();
  ASSERT_TRUE(navigate(control, url("/colours.html")));
  ASSERT_TRUE(pumpUntil([&] { return near(pixel(view->currentFrame(), 500, 300), Qt::red); }));
  QWidget* top = view->window();
  const char* colours[] = {"rgb(255, 255, 0)", "rgb(0, 255, 255)"};
  const Qt::GlobalColor shown[] = {Qt::yellow, Qt::cyan};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "hidden" : "minimised");
    if (i == 0) top->hide();
    else top->showMinimized();
    ASSERT_TRUE(pumpUntil([&] { return !view->casting(); }));
    // Frames sent before the stop have come once an answer sent after it has.
    ASSERT_TRUE(control.call("Runtime.evaluate", {{"expression", "0"}}).ok());
    host_->processPendingEvents();
    const int before = view->framesReceived();
    const std::string repaint = "document.body.style.background = '" + std::string(colours[i]) +
                                "'; new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))";
    ASSERT_TRUE(control.call("Runtime.evaluate", {{"expression", repaint}, {"awaitPromise", true}}).ok());
    ASSERT_TRUE(control.call("Runtime.evaluate", {{"expression", "0"}}).ok());
    host_->processPendingEvents();
    EXPECT_EQ(view->framesReceived(), before);

    top->showNormal();
    EXPECT_TRUE(pumpUntil([&] { return near(pixel(view->currentFrame(), 500, 300), shown[i]); }));
    EXPECT_TRUE(view->casting());
  }
}

// The control range's "Copy" of the real program's host lands on its clipboard.
TEST_F(BrowserViewTest, ImageCopyPutsTheImageOnTheHostClipboard) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  server_->addPage("/pixel.png", test_support::Page(png.toStdString(), "image/png"));
  server_->addPage("/image.html", "<!doctype html><body><img id=pic src=/pixel.png></body>");

  auto& window = mainLike();
  host::BrowserControl& browser = *window.browser("互联网浏览器1");
  ASSERT_TRUE(navigate(browser, url("/image.html")));
  host_->clipboard().setText("before");
  host::ObjectHolder page = document(browser);
  host::ObjectHolder picture = page.readObject("all").invokeObject("namedItem", {"pic"});
  host::ObjectHolder range = page.readObject("body").invokeObject("createControlRange");
  ASSERT_FALSE(picture.isEmpty());
  ASSERT_FALSE(range.isEmpty());
  range.invoke("add", {picture});
  range.invoke("execCommand", {"Copy"});
  const std::vector<uint8_t> bitmap = host_->clipboard().deviceIndependentBitmap();
  ASSERT_GE(bitmap.size(), 52u + 3 * 2 * 4);
  EXPECT_EQ(bitmap[4], 3);  // width in the BITMAPINFOHEADER
  EXPECT_EQ(bitmap[8], 2);  // height
}

}  // namespace
