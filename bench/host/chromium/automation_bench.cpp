// automation_bench: the cost of one late-bound read against the floor of one
// raw Runtime.callFunctionOn round trip on the same connection, and the
// remote objects and memory left after many readObject + clear cycles; or,
// with --body-mb, the time of one read of a body's innerHTML of that size.
//
//   automation_bench [--count N] [--cycles M] [--executable PATH]
//   automation_bench --body-mb M [--rounds R] [--executable PATH]
//
// Its last line reads "readText/floor: <ratio>", or with --body-mb
// "innerHTML <M> MB: <ms> ms" (the median of R reads).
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
#include "tests/support/load_average.h"

namespace {

using Clock = std::chrono::steady_clock;
using host::ObjectHolder;
using host::chromium::json;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Takes its own copy because sorting reorders it, so the callers' samples keep their order. An
// even count averages the two middle values: 1, 2, 3, 4 gives middle = 2 and (2 + 3) / 2 = 2.5. No
// samples gives 0, which main checks for before it divides.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  // The second field of statm counts resident pages, so it is scaled by the page size in KiB: with
  // 4096-byte pages, 500 pages become 500 * 4 = 2000 KiB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The process's peak resident memory (VmHWM) in KiB.
long peakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind from position 0 matches only at the start of the line. The 6 skips "VmHWM:", and atol
    // passes over the blanks and stops at the unit. A missing line ends in 0.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A listing of `megabytes` MB of body mark-up (UTF-8 bytes), built by the
// page itself: items of a link with a Chinese title and a price.
std::string listingPage(double megabytes) {
  // Only this short script travels in the URL; the page multiplies the mark-up itself. The target
  // is in bytes, so 0.5 MB gives 524288, and the loop ends with the item that reaches it, which
  // leaves the listing slightly over the target.
  std::string script =
      "<script>"
      "const target = " + std::to_string(static_cast<long>(megabytes * 1024 * 1024)) + ";"
      "const parts = []; let bytes = 0;"
      "for (let i = 0; bytes < target; i++) {"
      "  const item = '<li class=\"item\"><a class=\"title\" href=\"https://item.example.test/item.htm?id=' +"
      "      (100000 + i) + '\">新款 商品标题 ' + i + ' 包邮 正品</a><span class=\"price\">¥' + (i % 997) +"
      "      '.00</span></li>\\n';"
      "  parts.push(item); bytes += new TextEncoder().encode(item).length;"
      "}"
      "document.getElementById('list').innerHTML = parts.join('');"
      "</script>";
  return "data:text/html;charset=utf-8,<title>listing</title><body><ul id=list></ul>" + script + "</body>";
}

// Times reads of the body's innerHTML of a page of `megabytes` MB.
int bodyReadBench(host::chromium::ChromiumBrowserControl& control, host::chromium::HeadlessDesktop& desktop,
                  double megabytes, int rounds) {
  control.browserNavigate(listingPage(megabytes));
  // One deadline of 120 seconds covers both waits, the one for the ready state and the one for the
  // first non-empty read below.
  auto deadline = Clock::now() + std::chrono::seconds(120);
  while (control.browserReadyState() != host::kReadyStateComplete && Clock::now() < deadline)
    desktop.processPendingEvents();
  ObjectHolder document;
  control.browserDocument(document);
  // The page lays out its listing after loading; it answers once that is done.
  ObjectHolder body;
  std::string first;
  while (first.empty() && Clock::now() < deadline) {
    // The body is fetched anew on each try, and an empty text counts as not ready yet. The text
    // that ends the loop also sets the size that the timed reads must match.
    body = document.readObject("body");
    first = body.readText("innerHTML");  // also a warm-up
  }
  if (first.empty()) {
    std::fprintf(stderr, "automation_bench: the listing did not load (%s)\n", host::lastErrorText().c_str());
    return 1;
  }
  size_t expected = first.size();
  // clear alone keeps the capacity, so shrink_to_fit asks for the large buffer back before the
  // timed reads allocate their own.
  first.clear();
  first.shrink_to_fit();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    std::string html = body.readText("innerHTML");
    // The clock stops before the size check, so only the read is timed. Dividing by 1000 turns
    // microseconds into milliseconds.
    times.push_back(microseconds(Clock::now() - start) / 1000);
    if (html.size() != expected) {
      std::fprintf(stderr, "automation_bench: a read came back with %zu bytes of %zu (%s)\n", html.size(), expected,
                   host::lastErrorText().c_str());
      return 1;
    }
  }
  std::printf("body: %.1f MB of mark-up (%zu bytes in the code page); load average %s\n", megabytes, expected,
              test_support::loadAverage().c_str());
  // min_element and max_element are dereferenced, so there must be at least one sample; main keeps
  // rounds at 1 or more.
  std::printf("reads: %d, fastest %.1f ms, slowest %.1f ms\n", rounds, *std::min_element(times.begin(), times.end()),
              *std::max_element(times.begin(), times.end()));
  std::printf("peak RSS: %.1f MB\n", peakResidentKilobytes() / 1024.0);
  std::printf("innerHTML %g MB: %.1f ms\n", megabytes, median(times));
  return 0;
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
  // 0 means that --body-mb was not given. A given value is raised to at least 0.01, so the test
  // for > 0 further down tells the two modes apart.
  double bodyMegabytes = 0;
  int rounds = 7;
  host::chromium::BrowserSettings settings;
  // Options come as name and value pairs, hence the step of 2. A name without a value prints the
  // usage as --help does, but exits with 2 instead of 0.
  for (int i = 1; i < argc; i += 2) {
    if (!std::strcmp(argv[i], "--help") || i + 1 >= argc) {
      std::printf("usage: automation_bench [--count N] [--cycles M] [--executable PATH]\n"
                  "       automation_bench --body-mb M [--rounds R] [--executable PATH]\n");
      return std::strcmp(argv[i], "--help") ? 2 : 0;
    }
    // atoi gives 0 for text that is not a number, and max lifts that to 1, so the loops and the
    // divisions by these counts have at least one round.
    if (!std::strcmp(argv[i], "--count")) count = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--cycles")) cycles = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--body-mb")) bodyMegabytes = std::max(0.01, std::atof(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--executable")) settings.executable = argv[i + 1];
    else {
      std::fprintf(stderr, "automation_bench: unknown option %s (see --help)\n", argv[i]);
      return 2;
    }
  }

  // These locals are destroyed in reverse order, so the control goes first, then the desktop, then
  // the browser that both were given. Keep the declarations in this order.
  host::chromium::Browser browser(settings);
  host::chromium::HeadlessDesktop desktop(&browser);
  host::WindowHandle top = desktop.windows().createWindow(0, "BenchWindow");
  host::chromium::ChromiumBrowserControl control(browser, desktop.windows(), top);
  std::string error;
  if (!browser.start(&error)) {
    std::fprintf(stderr, "automation_bench: %s\n", error.c_str());
    return 1;
  }
  if (bodyMegabytes > 0) return bodyReadBench(control, desktop, bodyMegabytes, rounds);
  control.browserNavigate(benchPage());
  auto deadline = Clock::now() + std::chrono::seconds(30);
  // Events are pumped while waiting. Running into the deadline is no error here; the check of the
  // element's id below reports a page that did not load.
  while (control.browserReadyState() != host::kReadyStateComplete && Clock::now() < deadline)
    desktop.processPendingEvents();
  ObjectHolder document;
  control.browserDocument(document);
  ObjectHolder element = document.invokeObject("getElementById", {"target"});
  if (element.readText("id") != "target") {
    std::fprintf(stderr, "automation_bench: the page did not load\n");
    return 1;
  }
  // The raw call must address the same element by its protocol object id, and the concrete type is
  // what gives the context and handle needed to ask for that id.
  auto* remote = dynamic_cast<host::chromium::RemoteObject*>(element.get());
  auto context = remote->context();
  host::Result<std::string> objectId =
      host::chromium::bridgeRequestObjectId(context, host::chromium::BridgeOp::kRawObject, remote->handle(), json::array());
  auto session = control.currentPage()->pageSession();
  // Built once, outside the timed loop. The function reads the same property as readText("id"),
  // and returnByValue puts the string itself in the reply instead of a reference to an object.
  json floorCall = {{"objectId", objectId.value},
                    {"functionDeclaration", "function(){return this.id}"},
                    {"returnByValue", true}};

  // Side by side, interleaved, so both see the same machine load.
  std::vector<double> reads, floors;
  // The first 50 passes run but are not recorded, so the default of 2000 makes 2050 passes and
  // leaves 2000 samples in each list.
  for (int i = 0; i < count + 50; ++i) {
    auto start = Clock::now();
    std::string text = element.readText("id");
    double read = microseconds(Clock::now() - start);
    start = Clock::now();
    host::chromium::Reply raw = session->call("Runtime.callFunctionOn", floorCall);
    double floor = microseconds(Clock::now() - start);
    // Both results are checked after both clocks have stopped, so the checks add nothing to either
    // figure. One failed call ends the run, since its time would not be comparable.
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
  // A thousand untimed cycles come before the first memory reading, so that buffers which grow on
  // first use are less likely to count as growth.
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
  // Total seconds become microseconds per cycle: 25 s over 100000 cycles is 25 * 1e6 / 100000 =
  // 250 us.
  std::printf("readObject+clear cycles:           %d in %.1f s (%.1f us each)\n", cycles, cycleSeconds,
              cycleSeconds * 1e6 / cycles);
  // The counts and the memory growth are only printed; a difference does not change the exit code.
  std::printf("remote objects alive in the page:  %d before, %d after (window, document and the element held)\n",
              baseline.value, after.value);
  std::printf("process RSS growth:                %ld KiB (%ld -> %ld KiB)\n", rssAfter - rssBefore, rssBefore, rssAfter);
  // The raw object id was requested by hand for the floor call, so it is also released by hand,
  // once the last count is taken.
  host::chromium::releaseRemoteObjectId(context, objectId.value);
  // A read median of 300 us over a floor of 250 us prints 1.20. A floor of 0 prints 0.00 instead
  // of dividing by zero.
  std::printf("readText/floor: %.2f\n", floorMedian > 0 ? readMedian / floorMedian : 0.0);
  return 0;
}
