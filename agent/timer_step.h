// TimerStep: one step of a window's chain of timers. The host repeats a timer
// until it is stopped, so each timer is a one-shot step: the step stops its
// own timer when it starts, does its work (which pumps events, so the
// program may end or the window go meanwhile), and arms the next step only
// while both still stand.
#pragma once

#include <string_view>

#include "agent/program_values.h"
#include "host/gui_host.h"

namespace agent {

class TimerStep {
 public:
  TimerStep(const AgentContext& context, host::Window& window, std::string_view timer)
      : context_(context), window_(window) {
    window_.setTimerPeriod(timer, 0);
  }
  TimerStep(const TimerStep&) = delete;
  TimerStep& operator=(const TimerStep&) = delete;

  // True once the program has ended or the window is gone: the step does no more.
  bool stopped() const { return context_.ended() || window_.isDestroyed(); }
  // Arms `timer` to fire in `ms`, unless stopped().
  void next(std::string_view timer, int ms) {
    if (!stopped()) window_.setTimerPeriod(timer, ms);
  }

 private:
  const AgentContext& context_;
  host::Window& window_;
};

}  // namespace agent
