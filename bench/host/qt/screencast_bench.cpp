// Measures the browser view: how soon a page change shows in the view, and
// how many frames arrive while a page is static or still loading.
//
//   screencast_bench [changes, default 30]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "host/automation.h"
#include "host/qt/application_setup.h"
#include "host/qt/browser_view.h"
#include "host/qt/qt_host.h"
#include "host/qt/qt_window.h"
#include "host/qt/viewed_browser_control.h"
#include "tests/support/test_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tests the condition before pumping, so one that already holds returns at once. The last test
// after the loop still accepts a change that arrived in the final pass. The condition can run many
// times and must bear repeating.
bool pumpUntil(host::qt::QtHost& host, const std::function<bool()>& done, int boundMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!done() && Clock::now() < end) host.processPendingEvents();
  return done();
}

void pumpFor(host::qt::QtHost& host, int ms) { host.delayWithEvents(ms); }

// Each channel may be off by up to 39, so red 216 still passes for 255. An invalid colour, such as
// that of a pixel outside the image, does not match.
bool near(QColor actual, QColor expected) {
  return actual.isValid() && std::abs(actual.red() - expected.red()) < 40 &&
         std::abs(actual.green() - expected.green()) < 40 && std::abs(actual.blue() - expected.blue()) < 40;
}

}  // namespace

int main(int argc, char** argv) {
  const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  // The platform has to be chosen before QApplication is constructed, because its constructor
  // loads the platform plugin.
  host::qt::choosePlatform();
  host::qt::quietenQtMessages();
  // Qt is shown only the program name, not the number of changes. It keeps a reference to this
  // variable, which must therefore outlive the application object.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  host::qt::configureApplication(application);

  test_support::TestHttpServer server;
  server.addPage("/static", "<!doctype html><style>body{margin:0;height:100%;background:#fff}</style><p>static</p>");
  server.addPage("/loading", "<!doctype html><p>loading</p><img src='/never'>");
  test_support::Page never("", "image/png", 404);
  // The image is held back for 15 s, longer than the 1 s pause and 5 s count at the end, so the
  // page is still loading throughout that count.
  never.delayMs = 15000;
  server.addPage("/never", never);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());

  host::qt::QtHost host;
  host::WindowForm form;
  form.name = "Bench";
  form.width = 1048;
  form.height = 656;
  form.controls = {{"browser", host::ControlKind::kWebBrowser, 8, 8, 1032, 640, "", host::ScrollBars::kNone, false, ""}};
  auto window = host.loadWindow(form, {}, false);
  auto* viewed = dynamic_cast<host::qt::ViewedBrowserControl*>(window->browser("browser"));
  if (!viewed) {
    std::fprintf(stderr, "no browser\n");
    return 1;
  }
  host::qt::BrowserView* view = viewed->view();
  viewed->browserNavigate(origin + "/static");
  if (!pumpUntil(host, [&] { return viewed->browserReadyState() == host::kReadyStateComplete; }, 20000)) return 1;
  // Lets the frames of the load itself pass, so the count that follows covers only the page at
  // rest.
  pumpFor(host, 1000);

  int before = view->framesReceived();
  pumpFor(host, 5000);
  std::printf("static page: %d frames in 5 s\n", view->framesReceived() - before);

  host::ObjectHolder document;
  viewed->browserDocument(document);
  host::ObjectHolder style = document.readObject("body").readObject("style");
  std::vector<double> latencies;
  for (int i = 0; i < changes; ++i) {
    // Blue and red alternate, starting with blue on a white page. Neighbouring colours differ by
    // 255 in some channel, so a frame from before the change cannot pass for the new one.
    const QColor colour = i % 2 ? QColor(255, 0, 0) : QColor(0, 0, 255);
    // The clock starts before the write, so the latency includes the call into the page as well as
    // the way back to the view.
    const auto start = Clock::now();
    style.writeProperty("background", host::Variant(colour.name().toStdString()));
    if (!pumpUntil(host, [&] { return near(view->currentFrame().pixelColor(500, 300), colour); }, 5000)) {
      std::printf("change %d never showed\n", i);
      // A change that does not show within 5 s adds no sample, so the median and maximum cover
      // only the changes that were seen.
      continue;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    pumpFor(host, 100);
  }
  // Sorting puts the maximum last and the median at size / 2; for 30 samples that is index 15, the
  // upper of the two middle ones.
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty())
    std::printf("change to view: median %.1f ms, max %.1f ms over %zu changes\n", latencies[latencies.size() / 2],
                latencies.back(), latencies.size());

  viewed->browserNavigate(origin + "/loading");
  pumpFor(host, 1000);
  before = view->framesReceived();
  pumpFor(host, 5000);
  std::printf("page still loading: %d frames in 5 s (ready state %d)\n", view->framesReceived() - before,
              viewed->browserReadyState());
  return 0;
}
