// Measures the CPU the real agent program uses: idle while it polls a
// silent controller with a static page shown, and while a task waits for a
// page that takes long to load. Prints one line per phase.
//
//   agent_program_cpu_bench [seconds per phase, default 10] [display]
//
// With "display" the agent uses the display of the environment (run it under
// xvfb-run, say); otherwise Qt's offscreen platform.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/agent_program_controller.h"
#include "tests/support/child_process.h"
#include "tests/support/test_http_server.h"

namespace {

struct ProcessTimes {
  double agentSeconds = 0;    // the agent process itself
  double browserSeconds = 0;  // its descendants (Chromium and its helpers)
};

struct Stat {
  pid_t parent = 0;
  double seconds = 0;  // utime + stime
};

bool readStat(pid_t pid, Stat& stat) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  if (values.size() < 13) return false;
  stat.parent = static_cast<pid_t>(std::stol(values[1]));  // field 4
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  stat.seconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;  // fields 14 and 15
  return true;
}

ProcessTimes times(pid_t agent) {
  std::map<pid_t, Stat> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      Stat stat;
      if (*end == '\0' && pid > 0 && readStat(static_cast<pid_t>(pid), stat)) all[static_cast<pid_t>(pid)] = stat;
    }
    ::closedir(proc);
  }
  ProcessTimes result;
  for (const auto& [pid, stat] : all) {
    if (pid == agent) {
      result.agentSeconds += stat.seconds;
      continue;
    }
    for (pid_t up = stat.parent; up > 1; up = all.count(up) ? all[up].parent : 0) {
      if (up == agent) {
        result.browserSeconds += stat.seconds;
        break;
      }
    }
  }
  return result;
}

void measure(const char* phase, pid_t agent, int seconds) {
  const ProcessTimes before = times(agent);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessTimes after = times(agent);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-28s agent %5.2f%% of a core, browser processes %5.2f%% (over %.1f s)\n", phase,
              100.0 * (after.agentSeconds - before.agentSeconds) / wall,
              100.0 * (after.browserSeconds - before.browserSeconds) / wall, wall);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  test_support::TestHttpServer server;
  server.addPage("/search", "<!doctype html><title>search</title><p>static results</p>");
  server.addPage("/member/login.jhtml", "<!doctype html><p>login</p>");
  server.addPage("/slow-page", "<!doctype html><p>loading</p><img src='/slow-image'>");
  test_support::Page slowImage("", "image/png", 404);
  slowImage.delayMs = (seconds + 6) * 1000;
  server.addPage("/slow-image", slowImage);
  e2e::ControllerListener controller;

  const std::string profile = (std::filesystem::temp_directory_path() / "agent-cpu-bench-profile").string();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  test_support::ChildProcess::Options options;
  options.arguments = {"--controller-port", std::to_string(controller.port()), "--profile", profile,
                       "--search-origin", origin, "--login-origin", origin};
  if (argc <= 2 || std::string(argv[2]) != "display") options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  test_support::ChildProcess agent(AGENT_PROGRAM, options);
  if (!controller.waitFor([&] { return controller.received(1).find("A0000$") != std::string::npos; }, 60000)) {
    std::fprintf(stderr, "the agent did not start polling:\n%s", agent.errors().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up settle
  measure("idle, polling, static page", agent.pid(), seconds);

  // The silent controller has seen reconnections by now: the newest connection is the live one.
  controller.send(controller.connectionCount() - 1, "A0010$" + origin + "/slow-page$");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the task's wait begins after 1000 ms
  measure("waitForComplete, slow page", agent.pid(), seconds);

  agent.signal(SIGTERM);
  agent.wait(30000);
  std::error_code ignored;
  std::filesystem::remove_all(profile, ignored);
  return 0;
}
