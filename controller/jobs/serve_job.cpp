#include "controller/jobs/serve_job.h"

#include <unistd.h>

#include <cerrno>

#include "base/net/signal_watch.h"
#include "controller/items/page_marks.h"
#include "base/codepage.h"

namespace controller {
namespace {

// An answer to a message sent, as against what the agent says by itself.
bool isAnswer(AgentMessageKind kind) {
  return kind != AgentMessageKind::kPoll && kind != AgentMessageKind::kRegistration;
}

void printMessage(JobContext& job, int connection, const AgentMessage& message, long long& polls) {
  switch (message.kind) {
    case AgentMessageKind::kPoll:
      ++polls;
      if (job.verbose && polls % 50 == 0) job.err << "[link] " << polls << " polls so far\n";
      return;
    case AgentMessageKind::kRegistration:
      job.out << "agent registered on connection " << connection << ", process id " << message.text << "\n";
      break;
    case AgentMessageKind::kLoggedIn:
      job.out << "answer: logged in: " << printable(message.text) << "\n";
      break;
    case AgentMessageKind::kNotLoggedIn:
      job.out << "answer: not logged in\n";
      break;
    case AgentMessageKind::kPage: {
      std::string mark = currentPageMark(message.text);
      job.out << "answer: page of " << message.declaredLength << " bytes, pager shows "
              << (mark.empty() ? std::string("no page number") : printable(mark, 20)) << "\n";
      break;
    }
    case AgentMessageKind::kLoggedOut:
      job.out << "answer: logged out (the agent exits)\n";
      break;
    case AgentMessageKind::kText:
      job.out << "text: " << printable(message.text, 2000) << "\n";
      break;
    case AgentMessageKind::kBadPage:
      job.out << "bad page answer: length " << message.declaredLength << " did not match its bytes\n";
      break;
  }
  job.out << std::flush;
}

}  // namespace

Status runServe(JobContext& job, int inputFd) {
  job.out << "listening on 127.0.0.1:" << job.link.port() << "; type a message and Enter to send it\n" << std::flush;
  if (job.signals && job.signals->fd() >= 0) job.link.watch(job.signals->fd());
  if (inputFd >= 0) job.link.watch(inputFd);
  std::string line;
  long long polls = 0;
  long long sent = 0;
  long long answered = 0;
  bool inputEnded = false;
  Clock::time_point endBy{};  // once the input ended: when serving stops
  auto sendLine = [&](std::string text) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!text.empty()) job.link.send(base::utf8ToAnsi(text));
  };
  for (;;) {
    if (inputEnded && job.link.pendingSends() == 0 && answered >= sent) return {};
    LinkEvent event = job.link.next(inputEnded ? endBy : Clock::now() + std::chrono::hours(1));
    switch (event.kind) {
      case LinkEventKind::kConnected:
        job.out << "connection " << event.connection << " opened\n" << std::flush;
        break;
      case LinkEventKind::kClosed:
        job.out << "connection " << event.connection << " closed\n" << std::flush;
        break;
      case LinkEventKind::kSent:
        if (!event.keepAlive || job.verbose) {
          job.out << (event.keepAlive ? "keep-alive: " : "sent: ") << printable(event.sent) << "\n" << std::flush;
        }
        if (!event.keepAlive) {
          ++sent;
          if (inputEnded && job.link.pendingSends() == 0) endBy = Clock::now() + job.timeout;
        }
        break;
      case LinkEventKind::kAgentGone:
        job.out << "the agent is gone; waiting for it to connect again\n" << std::flush;
        break;
      case LinkEventKind::kMessage:
        if (isAnswer(event.message.kind)) ++answered;
        printMessage(job, event.connection, event.message, polls);
        break;
      case LinkEventKind::kTimeout:
        if (!inputEnded) break;
        if (job.link.pendingSends() > 0) {
          return {StatusKind::kNeverConnected, std::to_string(job.link.pendingSends()) +
                                                   " message(s) not sent: the agent did not connect within " +
                                                   secondsText(job.wait) + " s"};
        }
        job.err << "warning: no answer to " << sent - answered << " message(s) within " << secondsText(job.timeout)
                << " s; input ended\n";
        return {};
      case LinkEventKind::kNotice:
        job.out << "warning: " << event.text << "\n" << std::flush;
        break;
      case LinkEventKind::kRefused:
        job.out << "connection " << event.connection << " " << event.text << "\n" << std::flush;
        break;
      case LinkEventKind::kReadable:
        if (job.signals && event.fd == job.signals->fd()) {
          if (job.signals->take() != 0) return {};
          break;
        }
        if (event.fd == inputFd) {
          char buffer[4096];
          ssize_t n = ::read(inputFd, buffer, sizeof buffer);
          if (n < 0 && errno == EINTR) break;
          if (n <= 0) {
            // End of input: what is queued still goes out and is answered.
            job.link.unwatch(inputFd);
            sendLine(std::move(line));
            line.clear();
            inputEnded = true;
            endBy = Clock::now() + (job.link.pendingSends() > 0 ? job.wait : job.timeout);
            break;
          }
          line.append(buffer, static_cast<size_t>(n));
          for (size_t eol; (eol = line.find('\n')) != std::string::npos;) {
            sendLine(line.substr(0, eol));
            line.erase(0, eol + 1);
          }
        }
        break;
    }
  }
}

}  // namespace controller
