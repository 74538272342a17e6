// The agent program, and the composition root: the one file that picks the
// host. Reads its command line, starts the Qt host and the
// browser, and runs the agent until its windows are closed.
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "agent/app/command_line.h"
#include "agent/app/profile_directory.h"
#include "agent/app/self_check/self_check.h"
#include "agent/agent_program.h"
#include "agent/main_window.h"
#include "host/qt/application_setup.h"
#include "host/qt/qt_host.h"
#include "host/qt/termination_signals.h"

int main(int argc, char** argv) {
  agent::app::CommandLine commandLine;
  const base::cli::Outcome parsed =
      agent::app::parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), commandLine);
  if (int code = base::cli::report(parsed, std::cout, std::cerr); code >= 0) return code;
  std::string error;

  // Runs a folder check and says what it found; false when the folder is not usable.
  auto usable = [](auto prepare, const std::string& path) {
    std::string warning, error;
    const bool ready = prepare(path, ::geteuid(), &warning, &error);
    if (!warning.empty()) std::fprintf(stderr, "agent: warning: %s\n", warning.c_str());
    if (!ready) std::fprintf(stderr, "agent: %s\n", error.c_str());
    return ready;
  };
  if (!usable(agent::app::prepareProfileDirectory, commandLine.profileDirectory)) return 1;
  if (!commandLine.snapshotDirectory.empty() &&
      !usable(agent::app::prepareSnapshotDirectory, commandLine.snapshotDirectory))
    return 1;
  std::string snapshots;
  if (!commandLine.snapshotDirectory.empty()) {
    std::error_code ignored;
    snapshots = std::filesystem::absolute(commandLine.snapshotDirectory, ignored).lexically_normal().string();
    if (!snapshots.empty() && snapshots.back() == '/') snapshots.pop_back();
    std::fprintf(stderr, "agent: the browser views are kept as %s/main.png and %s/login.png\n", snapshots.c_str(),
                 snapshots.c_str());
  }
  if (host::chromium::timeZoneMayNotSuit(commandLine.identity)) {
    std::fputs("agent: note: pages see Chinese (zh-CN) first in the time zone UTC; a zone such as "
               "--timezone Asia/Shanghai may suit the account better\n",
               stderr);
  }
  if (::geteuid() == 0) {
    std::fputs("agent: warning: running as root, the browser runs without its sandbox; "
               "run the agent as an ordinary user\n",
               stderr);
  }

  host::qt::choosePlatform();
  host::qt::quietenQtMessages();
  // Qt sees only the program name: every argument is ours.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  host::qt::configureApplication(application);
  // Pages see the real screen where there is one big enough for the windows;
  // without a display, a common desktop's.
  if (const QScreen* screen = application.primaryScreen();
      screen && QGuiApplication::platformName() != "offscreen" && screen->size().width() >= 1280 &&
      screen->size().height() >= 800) {
    commandLine.identity.screenWidth = screen->size().width();
    commandLine.identity.screenHeight = screen->size().height();
  }

  if (commandLine.selfCheck) {
    agent::app::SelfCheckOptions check;
    check.browserExecutable = commandLine.browserExecutable;
    check.profileDirectory = commandLine.profileDirectory;
    check.identity = commandLine.identity;
    check.ownUserAgentCache = agent::app::ownUserAgentCacheFile();
    // The view of the main window's browser control, where pages are read.
    for (const host::ControlForm& control : agent::mainWindowForm().controls) {
      if (control.kind != host::ControlKind::kWebBrowser) continue;
      check.viewWidth = control.width;
      check.viewHeight = control.height;
    }
    check.json = commandLine.json;
    return agent::app::runSelfCheck(check, std::cout, std::cerr);
  }

  host::qt::QtHostOptions hostOptions;
  hostOptions.browserExecutable = commandLine.browserExecutable;
  hostOptions.profileDirectory = commandLine.profileDirectory;
  hostOptions.identity = commandLine.identity;
  hostOptions.snapshotDirectory = snapshots;
  hostOptions.ownUserAgentCache = agent::app::ownUserAgentCacheFile();
  host::qt::QtHost host(hostOptions);
  if (!host.startBrowser(&error)) {
    std::fprintf(stderr, "agent: cannot start the browser: %s\n", error.c_str());
    return 1;
  }
  host::qt::TerminationSignals termination([&host] { host.closeAllWindows(); });
  const int code = agent::runProgram(host, commandLine.settings);
  if (host.endOfProgramRan()) std::fputs("agent: stopped\n", stderr);
  return code;
}
