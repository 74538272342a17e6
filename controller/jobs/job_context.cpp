#include "controller/jobs/job_context.h"

#include <cstdio>

#include "base/net/signal_watch.h"
#include "base/codepage.h"

namespace controller {
namespace {

// Handles what every wait sees besides answers; true when `event` ends the
// wait with `outcome`.
bool handleEvent(JobContext& job, LinkEvent& event, AnswerOutcome& outcome) {
  if (logLinkEvent(job, event)) return false;
  switch (event.kind) {
    case LinkEventKind::kAgentGone:
      outcome = AnswerOutcome::kAgentGone;
      return true;
    case LinkEventKind::kReadable:
      if (job.signals && event.fd == job.signals->fd() && job.signals->take() != 0) {
        outcome = AnswerOutcome::kInterrupted;
        return true;
      }
      return false;
    case LinkEventKind::kTimeout:
      outcome = AnswerOutcome::kTimeout;
      return true;
    case LinkEventKind::kMessage:
      if (event.message.kind == AgentMessageKind::kPoll) return false;
      outcome = AnswerOutcome::kAnswer;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool logLinkEvent(JobContext& job, const LinkEvent& event) {
  switch (event.kind) {
    case LinkEventKind::kConnected:
      if (job.verbose) job.err << "[link] connection " << event.connection << " opened\n";
      return true;
    case LinkEventKind::kClosed:
      if (job.verbose) job.err << "[link] connection " << event.connection << " closed\n";
      return true;
    case LinkEventKind::kNotice:
      if (!event.routine) job.err << "warning: " << event.text << "\n";
      else if (job.verbose) job.err << "[link] " << event.text << "\n";
      return true;
    case LinkEventKind::kRefused:
      if (job.peerReports.insert(event.text).second) {
        job.err << "warning: connection " << event.connection << " " << event.text
                << (job.verbose ? "" : " (further ones like it are logged with --verbose)") << "\n";
      } else if (job.verbose) {
        job.err << "[link] connection " << event.connection << " " << event.text << "\n";
      }
      return true;
    case LinkEventKind::kSent:
      if (!event.keepAlive) {
        job.lastTaskSent = event.at;
        job.lastTaskSentWall = std::chrono::system_clock::now();
      }
      if (job.verbose) {
        job.err << "[link] " << (event.keepAlive ? "keep-alive" : "sent") << " on connection " << event.connection
                << ": " << printable(event.sent) << "\n";
      }
      return true;
    case LinkEventKind::kAgentGone:
    case LinkEventKind::kReadable:
    case LinkEventKind::kTimeout:
      return false;
    case LinkEventKind::kMessage:
      break;
  }
  const AgentMessage& message = event.message;
  switch (message.kind) {
    case AgentMessageKind::kRegistration:
      if (job.verbose) job.err << "[link] agent registered, process id " << message.text << "\n";
      return true;
    case AgentMessageKind::kText:
      job.err << "agent sent text: " << printable(message.text) << "\n";
      return true;
    case AgentMessageKind::kBadPage:
      job.err << "warning: skipped a page answer whose length " << message.declaredLength
              << " did not match its bytes\n";
      return true;
    case AgentMessageKind::kPoll:
    case AgentMessageKind::kNotLoggedIn:
    case AgentMessageKind::kLoggedIn:
    case AgentMessageKind::kPage:
    case AgentMessageKind::kLoggedOut:
      return false;
  }
  return false;
}

std::chrono::milliseconds millisecondsOf(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0 + 0.5));
}

std::string secondsText(std::chrono::milliseconds duration) {
  char text[32];
  long long ms = duration.count();
  if (ms % 1000 == 0) std::snprintf(text, sizeof text, "%lld", ms / 1000);
  else std::snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000.0);
  return text;
}

std::string printable(std::string_view ansi, size_t limit) {
  std::string text = base::ansiToUtf8(ansi.substr(0, limit + 4));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (ansi.size() <= limit) return text;
  // Cut on a character boundary of the UTF-8 text.
  size_t cut = std::min(limit, text.size());
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(ansi.size()) + " bytes)";
}

Status waitForAgent(JobContext& job) {
  const Clock::time_point deadline = Clock::now() + job.wait;
  while (!job.link.ready()) {
    LinkEvent event = job.link.next(deadline);
    AnswerOutcome outcome = AnswerOutcome::kAnswer;
    if (!handleEvent(job, event, outcome)) continue;
    if (outcome == AnswerOutcome::kInterrupted) {
      return {StatusKind::kInterrupted, "interrupted"};
    }
    if (outcome == AnswerOutcome::kTimeout) {
      if (job.link.ready()) break;
      return {StatusKind::kNeverConnected,
              "waited " + secondsText(job.wait) + " s for the agent; " +
                  (job.link.everConnected() ? "it connected but never polled"
                                            : "it never connected — start the controller before the agent")};
    }
    // Answers before any task (from an earlier controller's task) and a
    // vanished agent are left to the job's own wait.
  }
  return {};
}

AnswerOutcome nextAnswer(JobContext& job, Clock::time_point deadline, AgentMessage& answer) {
  for (;;) {
    LinkEvent event = job.link.next(deadline);
    AnswerOutcome outcome = AnswerOutcome::kAnswer;
    if (!handleEvent(job, event, outcome)) continue;
    if (outcome == AnswerOutcome::kAnswer) answer = std::move(event.message);
    return outcome;
  }
}

}  // namespace controller
