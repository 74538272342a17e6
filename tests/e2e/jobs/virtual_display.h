// VirtualDisplay: an X server of its own (Xvfb) for a test that shows the
// agent's windows, and a person's mouse on it (xdotool).
#pragma once

#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace e2e::jobs {

// Xvfb picks a free display number itself; the server ends with the object.
class VirtualDisplay {
 public:
  VirtualDisplay();
  // ":N"; "" when Xvfb is missing or did not start (error() says why).
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }

  // Presses the left button at (fromX, fromY) of the screen, moves to
  // (toX, toY) in `steps` moves a few milliseconds apart, as a hand does,
  // and lets go there. False when xdotool failed.
  bool drag(int fromX, int fromY, int toX, int toY, int steps = 15);

 private:
  std::unique_ptr<test_support::ChildProcess> server_;
  std::string name_;
  std::string error_;
};

class Simulator;

// Drags the verification slider of the simulator's page to its end in the
// agent's main window on `display`, as a person does, until the simulator
// counts it solved; the agent opens the page again by itself some seconds
// after it read it, which may cut a drag short, so a few tries are made.
// False when it was not solved.
bool solveVerificationSlider(VirtualDisplay& display, const Simulator& simulator);

// The path of `program` on PATH; "" when it is not there.
std::string programOnPath(const std::string& program);

}  // namespace e2e::jobs
