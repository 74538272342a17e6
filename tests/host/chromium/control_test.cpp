// The browser control as the page driver and the view reach it: its rendering
// window, mouse messages, shared cookies, events, start-up failures.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/chromium/bridge_answer.h"
#include "host/chromium/chromium_process.h"
#include "host/chromium/remote_object.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/collected_log.h"
#include "tests/support/process_table.h"

namespace {

using host::ObjectHolder;
using host::Variant;
using test_support::BrowserFixture;
using Clock = std::chrono::steady_clock;
using test_support::fx;

constexpr const char* kDocumentIid = "{626FC520-A41E-11CF-A731-00A0C9082637}";

TEST(BrowserControl, RenderingWindowHandsOutTheDocument) {
  fx().server().addPage("/control.html", "<title>control</title>");
  auto control = fx().newControl();
  host::WindowRegistry& windows = fx().desktop().windows();
  host::WindowHandle server = control->renderingWindow();
  EXPECT_EQ(windows.className(server), "Internet Explorer_Server");
  EXPECT_EQ(windows.parentOf(server), fx().lastControlWindow());
  ASSERT_TRUE(fx().navigateAndWait(*control, fx().url("/control.html")));

  // The reply to this registered message is a token, not an object. objectFromLresult then turns
  // the token into the interface asked for, so the two steps must run in this order.
  uint32_t message = windows.registerMessage("WM_HTML_GETOBJECT");
  intptr_t token = 0;
  ASSERT_TRUE(windows.sendMessageTimeout(server, message, 0, 0, 1000, &token));
  ObjectHolder document;
  ASSERT_TRUE(windows.objectFromLresult(token, kDocumentIid, document));
  EXPECT_EQ(document.readText("title"), "control");
  // The control goes, its window with it.
  control.reset();
  EXPECT_FALSE(windows.exists(server));
}

// The button goes down at 120,75 and up at 121,76. The page must report the click where the button
// was released, and keep moves out of its log, holding the latest one in lastMove.
TEST(BrowserControl, MouseMessagesBecomeMouseEventsAtThatPosition) {
  auto control = fx().openPage("/mouse.html", fx().pageFile(HOST_CHROMIUM_TEST_PAGES "/mouse.html"));
  ASSERT_TRUE(control);
  host::WindowRegistry& windows = fx().desktop().windows();
  host::WindowHandle server = control->renderingWindow();
  intptr_t at = host::mousePositionParameter(120, 75);
  windows.sendMessage(server, host::kMouseMove, 0, at);
  windows.sendMessage(server, host::kLeftButtonDown, 1, at);
  // The 1 says that the left button is held during this move; it comes back as the ":1" of
  // lastMove below.
  windows.sendMessage(server, host::kMouseMove, 1, host::mousePositionParameter(121, 76));
  windows.sendMessage(server, host::kLeftButtonUp, 0, host::mousePositionParameter(121, 76));
  ObjectHolder document;
  control->browserDocument(document);
  ObjectHolder window = document.readObject("parentWindow");
  EXPECT_EQ(window.readObject("log").invokeVariant("join", {" "}).toText(),
            std::optional<std::string>("mousedown@120,75 mouseup@121,76 click@121,76"));
  EXPECT_EQ(window.readText("lastMove"), "121,76:1");  // the held left button shows on the move
}

TEST(BrowserControl, TwoControlsShareCookies) {
  fx().server().addPage("/cookie.html", "<title>cookie</title>");
  auto first = fx().newControl();
  auto second = fx().newControl();
  ASSERT_TRUE(fx().navigateAndWait(*first, fx().url("/cookie.html")));
  ObjectHolder document;
  first->browserDocument(document);
  // With path=/ the cookie belongs to the whole site. It has no expiry, so it is a session cookie,
  // and the second control can see it only if both share one cookie store.
  ASSERT_TRUE(document.writeProperty("cookie", Variant("login=yes; path=/")));
  ASSERT_TRUE(fx().navigateAndWait(*second, fx().url("/cookie.html")));
  ObjectHolder other;
  second->browserDocument(other);
  EXPECT_NE(other.readText("cookie").find("login=yes"), std::string::npos);
  // Different targets show that the cookie travelled between two pages and was not read back from
  // the same one.
  EXPECT_NE(first->currentPage()->targetId(), second->currentPage()->targetId());
}

// The flag inCall is true while calls into the page run, so a subscriber invoked from inside a
// call is caught in handledInCall. Callers depend on this: a handler that ran in the middle of a
// call could change state under it.
TEST(BrowserControl, EventsReachSubscribersOnlyFromTheEventPump) {
  auto control = fx().openPage("/events.html", "<title>events</title>");
  ASSERT_TRUE(control);
  bool inCall = false, handledInCall = false;
  int withinDocument = 0;
  int id = control->subscribe([&](const std::string& method, const host::chromium::json&) {
    if (inCall) handledInCall = true;
    if (method == "Page.navigatedWithinDocument") ++withinDocument;
  });
  ObjectHolder document;
  control->browserDocument(document);
  ObjectHolder window = document.readObject("parentWindow");
  inCall = true;
  for (int i = 0; i < 5; ++i) {
    // Changing only the fragment through pushState keeps the document, so each round yields one
    // Page.navigatedWithinDocument, five in all (#step0 to #step4).
    window.invoke("execScript", {"history.pushState({}, '', '#step" + std::to_string(i) + "')"});
    document.readText("title");  // events of the pushState arrive meanwhile
  }
  inCall = false;
  // The calls above have returned, yet nothing may be delivered until the events are pumped; the
  // wait below does that and must then see all five.
  EXPECT_EQ(withinDocument, 0);
  ASSERT_TRUE(fx().waitUntil([&] { return withinDocument == 5; }, 10000));
  EXPECT_FALSE(handledInCall);
  control->unsubscribe(id);
  window.invoke("execScript", {"history.pushState({}, '', '#after')"});
  // The pushState after unsubscribe makes a sixth event. Pumping 50 times gives it a chance to
  // arrive, so a count still at 5 means that the subscription is really gone.
  for (int i = 0; i < 50; ++i) fx().desktop().processPendingEvents();
  EXPECT_EQ(withinDocument, 5);
}

TEST(BrowserControl, HostRequestsOfCompatibilityScriptsReachTheirHandler) {
  // A compatibility script answers [8, kind, payload] to hand work to the host.
  std::string seenFrame;
  fx().browser().setHostRequestHandler("echo", [&](const std::shared_ptr<host::chromium::ExecutionContext>& context,
                                                   const host::chromium::json& payload) {
    seenFrame = context->frameId;
    return host::Result<Variant>(Variant("echo:" + payload.get<std::string>()));
  });
  auto control = fx().openPage("/hook.html", "<title>hook</title>");
  ASSERT_TRUE(control);
  ObjectHolder document;
  control->browserDocument(document);
  // decodeAnswer needs the execution context of the page, which only the RemoteObject behind the
  // holder can give.
  auto context = dynamic_cast<host::chromium::RemoteObject*>(document.get())->context();
  using host::chromium::json;
  // Feeds in the array that a script would have answered: 8 marks a host request, "echo" picks the
  // handler, and "hi" is its payload, giving "echo:hi".
  host::Result<Variant> echoed = host::chromium::decodeAnswer(context, json::array({8, "echo", "hi"}));
  EXPECT_EQ(echoed.value.toText(), std::optional<std::string>("echo:hi"));
  // The handler ran for the top frame, whose frame id equals the target id of the page.
  EXPECT_EQ(seenFrame, control->currentPage()->targetId());
  EXPECT_EQ(host::chromium::decodeAnswer(context, json::array({8, "unknown", 1})).error,
            host::AutomationError::kNotSupported);
  // execScript goes through the built-in kind "evaluate".
  ObjectHolder window = document.readObject("parentWindow");
  window.invoke("execScript", {"window.ran = 'yes'"});
  EXPECT_EQ(window.readText("ran"), "yes");
}

// The first path cannot be run at all; the second runs but exits at once without ever talking to
// the host. Both must make start return false with a text that tells them apart.
TEST(ChromiumLaunch, NoBrowserOrABrokenOneIsAClearErrorNotAHang) {
  struct Case {
    std::string executable;
    std::string expected;
  } cases[] = {
      {"/nonexistent/chromium", "missing or not executable"},
      {"/bin/false", "did not start"},
  };
  for (const Case& c : cases) {
    test_support::CollectedLog log;
    host::chromium::BrowserSettings settings;
    settings.executable = c.executable;
    // Twice the 10 s allowed below, so a start that merely waits out its timeout fails the test.
    settings.startTimeoutMs = 20000;
    settings.log = &log;
    host::chromium::Browser browser(settings);
    auto start = Clock::now();
    std::string error;
    EXPECT_FALSE(browser.start(&error));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << c.executable;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    // The person running the program is told too, in the browser's log.
    EXPECT_TRUE(log.contains("chromium: " + error)) << c.executable;
    // A control on it fails quietly.
    host::WindowRegistry registry;
    host::chromium::ChromiumBrowserControl control(browser, registry, 0);
    control.browserNavigate("http://a.test/");
    EXPECT_EQ(control.browserReadyState(), 0);
    ObjectHolder document;
    control.browserDocument(document);
    EXPECT_TRUE(document.isEmpty());
  }
}

TEST(ChromiumLaunch, TheRealBinaryIsPreferredOverDebiansWrapperAndTheCommandLineIsRight) {
  std::string found = host::chromium::findChromiumExecutable("");
  ASSERT_FALSE(found.empty());
  if (std::filesystem::exists("/usr/lib/chromium/chromium")) {
    EXPECT_EQ(found, "/usr/lib/chromium/chromium");
  }
  EXPECT_EQ(host::chromium::findChromiumExecutable("chromium"), found);
  auto args = host::chromium::chromiumArguments({"", "/tmp/profile", {"--extra"}, {}});
  auto has = [&](const std::string& arg) { return std::find(args.begin(), args.end(), arg) != args.end(); };
  EXPECT_TRUE(has("--remote-debugging-pipe"));
  EXPECT_TRUE(has("--headless"));
  EXPECT_TRUE(has("--user-data-dir=/tmp/profile"));
  EXPECT_TRUE(has("--disable-back-forward-cache"));
  EXPECT_TRUE(has("--extra"));
  EXPECT_TRUE(has("--no-startup-window"));
  EXPECT_FALSE(has("about:blank"));
  EXPECT_EQ(has("--no-sandbox"), ::geteuid() == 0);
  // Chromium reads one --disable-features: the caller's join ours.
  args = host::chromium::chromiumArguments({"", "/tmp/profile", {"--disable-features=Foo", "--disable-features=Bar"}, {}});
  std::vector<std::string> disabled;
  for (const std::string& arg : args)
    if (arg.rfind("--disable-features=", 0) == 0) disabled.push_back(arg);
  ASSERT_EQ(disabled.size(), 1u);
  for (const char* feature : {"WebUIOmniboxPopup", "Foo", "Bar"})
    EXPECT_NE(disabled[0].find(feature), std::string::npos) << disabled[0];
}

// The browser UI's own web pages (the omnibox popups) cost a renderer and
// over a second of CPU per start; the browser's windows load none of them.
TEST(ChromiumLaunch, TheWindowsLoadNoWebPageOfTheirOwn) {
  auto control = fx().openPage("/own-ui.html", "<p>page</p>");
  ASSERT_TRUE(control);
  auto browser = fx().browser().connection()->browserSession();
  host::chromium::Reply targets = browser->call("Target.getTargets", {{"filter", nlohmann::json::array({nlohmann::json::object()})}});
  ASSERT_TRUE(targets.ok()) << targets.message;
  int pages = 0;
  for (const nlohmann::json& target : targets.result["targetInfos"]) {
    EXPECT_NE(target.value("type", ""), "browser_ui") << target.value("url", "");
    pages += target.value("type", "") == "page";
  }
  EXPECT_GE(pages, 1);
  for (pid_t pid : test_support::descendantsOf(fx().browser().processId())) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(line.find("--top-chrome-webui"), std::string::npos) << "process " << pid;
  }
}

// The lock is a symlink whose target is text of the form host-pid, not a file. It is stale when
// that pid does not run on this host; the second half uses the test's own pid, which surely runs.
TEST(ChromiumLaunch, AStaleProfileLockIsRemovedAndALiveOneIsNot) {
  std::filesystem::path profile = std::filesystem::temp_directory_path() / ("lock-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(profile);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string lock = (profile / "SingletonLock").string();
  // A pid that is not running (beyond pid_max).
  ASSERT_EQ(::symlink((std::string(host) + "-99999999").c_str(), lock.c_str()), 0);
  // The folder a killed browser left for its socket goes with the lock.
  const std::filesystem::path socketFolder =
      std::filesystem::temp_directory_path() / ("org.chromium.Chromium.lock-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(socketFolder);
  std::ofstream(socketFolder / "SingletonSocket").put('\0');
  ASSERT_EQ(::symlink("12345", (socketFolder / "SingletonCookie").c_str()), 0);
  ASSERT_EQ(::symlink((socketFolder / "SingletonSocket").c_str(), (profile / "SingletonSocket").c_str()), 0);
  std::string reason;
  EXPECT_TRUE(host::chromium::clearStaleProfileLock(profile.string(), &reason));
  // The link points to nothing, and exists() follows links, so it would say false even with the
  // lock still there. is_symlink looks at the link itself.
  EXPECT_FALSE(std::filesystem::is_symlink(lock));
  EXPECT_FALSE(std::filesystem::is_symlink(profile / "SingletonSocket"));
  EXPECT_FALSE(std::filesystem::exists(socketFolder));
  std::filesystem::remove_all(socketFolder);
  ASSERT_EQ(::symlink((std::string(host) + "-" + std::to_string(::getpid())).c_str(), lock.c_str()), 0);
  EXPECT_FALSE(host::chromium::clearStaleProfileLock(profile.string(), &reason));
  EXPECT_NE(reason.find("in use"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(lock));
  std::filesystem::remove_all(profile);
}

TEST(HeadlessDesktop, ClockSleepAndClipboard) {
  host::chromium::HeadlessDesktop desktop;
  uint32_t start = desktop.tickCount();
  desktop.sleep(30);
  // Unsigned subtraction stays right when the 32-bit counter wraps: from 0xFFFFFFF0 to 0x10 gives
  // 32.
  uint32_t elapsed = desktop.tickCount() - start;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 2000u);
  desktop.clipboard().setText("text");
  EXPECT_EQ(desktop.clipboard().text(), "text");
  EXPECT_TRUE(desktop.clipboard().deviceIndependentBitmap().empty());

  // A 2x2 24-bit BMP, bottom-up: its device-independent form is 32-bit.
  std::vector<uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                              40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              1, 2, 3, 4, 5, 6, 0, 0,  // bottom row: two pixels, padding
                              7, 8, 9, 10, 11, 12, 0, 0};
  desktop.clipboard().setBitmap(bmp);
  // Setting a bitmap replaces the text set before.
  EXPECT_EQ(desktop.clipboard().text(), "");
  std::vector<uint8_t> dib = desktop.clipboard().deviceIndependentBitmap();
  // A 40-byte header, 12 bytes for three colour masks, and 2x2 pixels of 4 bytes each: 68 bytes.
  ASSERT_EQ(dib.size(), 40u + 12u + 16u);
  EXPECT_EQ(dib[14], 32);  // bits per pixel
  EXPECT_EQ(dib[16], 3);   // BI_BITFIELDS
  // Pixels begin at 40 + 12 = 52. The bottom row still comes first, each pixel gains a fourth byte
  // of 255, and the two padding bytes of the 24-bit row are gone.
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 52, dib.begin() + 60), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  // The signature is right but the headers are cut off, so no device-independent form can be made,
  // and the earlier bitmap must not show through.
  desktop.clipboard().setBitmap({'B', 'M', 1, 2});
  EXPECT_TRUE(desktop.clipboard().deviceIndependentBitmap().empty());
}

}  // namespace
