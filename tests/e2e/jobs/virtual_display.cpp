#include "tests/e2e/jobs/virtual_display.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/e2e/jobs/job_programs.h"

namespace e2e::jobs {
namespace {

// Where the slider's knob shows on the screen: the main window at 50,50 (no
// window manager moves it), its browser control at 360,8 of it, the knob's
// centre at 386,297 of the page; the drag carries it past the track's end.
constexpr int kKnobX = 50 + 360 + 386, kKnobY = 50 + 8 + 297;
constexpr int kDragTo = kKnobX + 290;

}  // namespace

bool solveVerificationSlider(VirtualDisplay& display, const Simulator& simulator) {
  const std::string solved = "POST /verify/slide -> 200";
  for (int attempt = 0; attempt < 5 && simulator.requests(solved) == 0; ++attempt) {
    if (!display.drag(kKnobX, kKnobY, kDragTo, kKnobY)) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (simulator.requests(solved) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return simulator.requests(solved) == 1;
}

std::string programOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

VirtualDisplay::VirtualDisplay() {
  const std::string xvfb = programOnPath("Xvfb");
  if (xvfb.empty()) {
    error_ = "Xvfb is not installed (bash scripts/install-deps.sh installs it)";
    return;
  }
  // -displayfd: the server takes a free display and writes its number.
  server_ = std::make_unique<test_support::ChildProcess>(
      xvfb, std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp"});
  const std::string number = server_->firstLine(30000);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    error_ = "Xvfb did not start: " + server_->errors();
    return;
  }
  name_ = ":" + number;
}

bool VirtualDisplay::drag(int fromX, int fromY, int toX, int toY, int steps) {
  const std::string xdotool = programOnPath("xdotool");
  if (xdotool.empty() || name_.empty() || steps < 1) return false;
  std::vector<std::string> actions = {"mousemove", std::to_string(fromX), std::to_string(fromY), "sleep", "0.1",
                                      "mousedown", "1"};
  for (int step = 1; step <= steps; ++step) {
    // A hand does not keep to one line: a pixel up or down on the way.
    const int x = fromX + (toX - fromX) * step / steps, y = fromY + (toY - fromY) * step / steps + step % 2;
    actions.insert(actions.end(), {"sleep", "0.03", "mousemove", std::to_string(x), std::to_string(y)});
  }
  actions.insert(actions.end(), {"sleep", "0.1", "mouseup", "1"});
  test_support::ChildProcess::Options options;
  options.arguments = actions;
  options.set = {{"DISPLAY", name_}};
  test_support::ChildProcess hand(xdotool, options);
  return hand.wait(30000) == 0;
}

}  // namespace e2e::jobs
