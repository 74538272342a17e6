// What every controller job shares: the link, where it reports, its limits,
// and the loop that waits for the agent's next answer.
#pragma once

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "controller/link/agent_link.h"
#include "controller/status/status.h"
#include "controller/link/agent_message.h"

namespace base {
class SignalWatch;
}

namespace controller {

struct JobContext {
  AgentLink& link;
  std::ostream& out;  // results and progress
  std::ostream& err;  // errors, warnings, --verbose log
  std::chrono::milliseconds wait{120'000};    // for the agent to connect
  std::chrono::milliseconds timeout{60'000};  // per answer
  bool verbose = false;
  base::SignalWatch* signals = nullptr;  // a signal on it ends the job; may be null
  // When the last task (not a keep-alive) was written to the agent.
  Clock::time_point lastTaskSent{};
  std::chrono::system_clock::time_point lastTaskSentWall{};
  // Refusals already reported: a page that keeps knocking is told once.
  std::set<std::string> peerReports{};
};

enum class AnswerOutcome { kAnswer, kTimeout, kInterrupted, kAgentGone };

// Waits until the agent is connected and polling; fails as kNeverConnected
// or kInterrupted.
Status waitForAgent(JobContext& job);

// Runs the link until an answer arrives (login state, page, logged out) or
// the deadline passes. Polls and registrations are only logged (--verbose);
// free text and bad pages are reported on `err` and skipped.
AnswerOutcome nextAnswer(JobContext& job, Clock::time_point deadline, AgentMessage& answer);

// Logs an event that every wait only reports, as the jobs report it:
// connections opened and closed, notices and refusals, writes (a task's is
// noted in lastTaskSent), registrations, free text, bad pages. False for the
// events a wait acts on: answers, polls, readable descriptors, a gone agent,
// the deadline.
bool logLinkEvent(JobContext& job, const LinkEvent& event);

// Seconds given on a command line as a duration, to the millisecond.
std::chrono::milliseconds millisecondsOf(double seconds);

// Seconds as people write them: "60", "0.5".
std::string secondsText(std::chrono::milliseconds duration);

// A GB18030 text from the agent for the terminal: UTF-8, control bytes shown
// as spaces, cut to `limit` bytes with an ellipsis.
std::string printable(std::string_view ansi, size_t limit = 200);

}  // namespace controller
