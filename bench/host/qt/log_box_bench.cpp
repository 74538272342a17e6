// Measures the log box of the Qt host: the memory it keeps after many short
// lines, and how long one long entry holds the GUI thread.
//
//   log_box_bench [megabytes of short lines, default 10]
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/qt/application_setup.h"
#include "host/qt/qt_host.h"
#include "host/qt/qt_window.h"

namespace {

using Clock = std::chrono::steady_clock;

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 10;
  host::qt::choosePlatform();
  host::qt::quietenQtMessages();
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  host::qt::configureApplication(application);

  host::qt::QtHost host;
  host::WindowForm form;
  form.name = "Bench";
  form.width = 400;
  form.height = 200;
  form.controls = {{"log", host::ControlKind::kEditBox, 40, 8, 304, 144, "", host::ScrollBars::kVertical, false, ""}};
  auto window = host.loadWindow(form, {}, false);
  host.delayWithEvents(100);

  // One long entry without spaces: the shape that costs layout the most.
  std::string entry = "A0020$";
  while (entry.size() < 1024 * 1024) entry += "0123456789";
  auto start = Clock::now();
  window->appendText("log", entry + "\r\n");
  host.processPendingEvents();
  static_cast<host::qt::QtWindow&>(*window).widget()->grab();  // lays out and paints what shows
  std::printf("one 1 MB entry: %.1f ms until shown\n", millisecondsSince(start));

  const long before = residentKilobytes();
  const std::string line = "A0000$\r\n";
  long appended = 0, lines = 0;
  start = Clock::now();
  while (appended < megabytes * 1024 * 1024) {
    window->appendText("log", line);
    appended += static_cast<long>(line.size());
    if (++lines % 10000 == 0) host.processPendingEvents();
  }
  host.delayWithEvents(100);
  const long after = residentKilobytes();
  std::printf("%ld lines (%ld MB) in %.0f ms\n", lines, megabytes, millisecondsSince(start));
  std::printf("log box: +%ld KB resident after %ld MB of short lines (%ld KB before, %ld KB after)\n",
              after - before, megabytes, before, after);
  return 0;
}
