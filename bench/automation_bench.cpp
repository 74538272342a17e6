// automation_bench: the cost of one late-bound read against the floor of one
// raw Runtime.callFunctionOn round trip on the same connection, and the
// remote objects and memory left after many readObject + clear cycles.
//
//   automation_bench [--count N] [--cycles M] [--executable PATH]
//
// Its last line reads "readText/floor: <ratio>".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/automation.h"
#include "host/chromium/bridge_request.h"
#include "host/chromium/browser.h"
#include "host/chromium/chromium_browser_control.h"
#include "host/chromium/headless_desktop.h"
#include "host/chromium/remote_object.h"

namespace {

using Clock = std::chrono::steady_clock;
using host::ObjectHolder;
using host::chromium::json;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes the values by copy, so sorting leaves the caller's list in its order. An even count gives
// the mean of the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and yields 2.5. An empty list
// yields 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The second field of statm counts resident pages, so it is scaled by the page size in KiB: 500
// pages of 4096 bytes make 2000. An unreadable file leaves the count at 0.
long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string benchPage() {
  std::string html = "<title>bench</title><body><p id=target class=c>target text</p>";
  for (int i = 0; i < 1000; ++i) html += "<a href='#l" + std::to_string(i) + "'>link " + std::to_string(i) + "</a>";
  return "data:text/html," + html + "</body>";
}

}  // namespace

int main(int argc, char** argv) {
  int count = 2000;
  int cycles = 100000;
  host::chromium::BrowserSettings settings;
  // Options are read in pairs, so a last flag without a value is ignored, and so is a pair with an
  // unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--count")) count = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--cycles")) cycles = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--executable")) settings.executable = argv[i + 1];
  }

  // The browser is declared before the desktop and the control that refer to it, so it is
  // destroyed after them.
  host::chromium::Browser browser(settings);
  host::chromium::HeadlessDesktop desktop(&browser);
  host::WindowHandle top = desktop.windows().createWindow(0, "BenchWindow");
  host::chromium::ChromiumBrowserControl control(browser, desktop.windows(), top);
  if (!browser.running()) {
    std::fprintf(stderr, "automation_bench: %s\n", browser.lastError().c_str());
    return 1;
  }
  control.browserNavigate(benchPage());
  // Loading needs the event loop to turn, so the wait pumps events between polls. Running out of
  // time is no error here: the check of the element's id below catches a page that did not load.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (control.browserReadyState() != host::kReadyStateComplete && Clock::now() < deadline)
    desktop.processPendingEvents();
  ObjectHolder document;
  control.browserDocument(document);
  ObjectHolder element = document.invokeObject("getElementById", {"target"});
  if (element.readText("id") != "target") {
    std::fprintf(stderr, "automation_bench: the page did not load\n");
    return 1;
  }
  auto* remote = dynamic_cast<host::chromium::RemoteObject*>(element.get());
  auto context = remote->context();
  // The raw call needs the protocol's own id of the same element, so that both timings read one
  // property of one object. No holder owns this id; it is released by hand at the end.
  host::Result<std::string> objectId =
      host::chromium::bridgeRequestObjectId(context, host::chromium::BridgeOp::RawObject, remote->handle(), json::array());
  auto session = control.currentPage()->pageSession();
  // The smallest call that does the same work: one property read, with returnByValue so that the
  // reply carries the string itself and not a reference to a remote object.
  json floorCall = {{"objectId", objectId.value},
                    {"functionDeclaration", "function(){return this.id}"},
                    {"returnByValue", true}};

  // Side by side, interleaved, so both see the same machine load.
  std::vector<double> reads, floors;
  // The first 50 rounds are run but not recorded: a count of 2000 makes 2050 rounds and 2000
  // samples of each kind.
  for (int i = 0; i < count + 50; ++i) {
    auto start = Clock::now();
    std::string text = element.readText("id");
    double read = microseconds(Clock::now() - start);
    start = Clock::now();
    host::chromium::Reply raw = session->call("Runtime.callFunctionOn", floorCall);
    double floor = microseconds(Clock::now() - start);
    // Checked outside both timed spans. A failed call may return early, so its time must not enter
    // the medians.
    if (text != "target" || !raw.ok()) {
      std::fprintf(stderr, "automation_bench: a call failed\n");
      return 1;
    }
    if (i >= 50) {  // after a warm-up
      reads.push_back(read);
      floors.push_back(floor);
    }
  }
  double readMedian = median(reads), floorMedian = median(floors);
  std::printf("readText median:                  %.1f us (%d calls)\n", readMedian, count);
  std::printf("raw callFunctionOn median (floor): %.1f us\n", floorMedian);

  // readObject + clear cycles: nothing may stay behind in the page or here.
  auto baseline = host::chromium::liveHandleCount(context);
  // These unmeasured cycles let the allocators reach their working size before the first memory
  // reading, so warm-up growth is not taken for a leak. The handle count was taken before them, so
  // a handle they left behind would still show.
  for (int i = 0; i < 1000; ++i) document.readObject("body").clear();
  long rssBefore = residentKilobytes();
  auto start = Clock::now();
  for (int i = 0; i < cycles; ++i) {
    ObjectHolder body = document.readObject("body");
    body.clear();
  }
  double cycleSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  long rssAfter = residentKilobytes();
  auto after = host::chromium::liveHandleCount(context);
  std::printf("readObject+clear cycles:           %d in %.1f s (%.1f us each)\n", cycles, cycleSeconds,
              cycleSeconds * 1e6 / cycles);
  std::printf("remote objects alive in the page:  %d before, %d after (window, document and the element held)\n",
              baseline.value, after.value);
  std::printf("process RSS growth:                %ld KiB (%ld -> %ld KiB)\n", rssAfter - rssBefore, rssBefore, rssAfter);
  // Released only after the second handle count, so the id is held during both counts alike.
  host::chromium::releaseRemoteObjectId(context, objectId.value);
  // A median read of 300 us over a floor of 200 us prints 1.50; a floor of zero prints 0.00
  // instead of dividing by it.
  std::printf("readText/floor: %.2f\n", floorMedian > 0 ? readMedian / floorMedian : 0.0);
  return 0;
}
