#include "controller/jobs/serve_job.h"

#include <unistd.h>

#include "controller/exit_codes.h"
#include "base/net/signal_watch.h"
#include "controller/items/page_marks.h"
#include "base/codepage.h"

namespace controller {
namespace {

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

int runServe(JobContext& job, int inputFd) {
  job.out << "listening on 127.0.0.1:" << job.link.port() << "; type a message and Enter to send it\n" << std::flush;
  if (job.signals && job.signals->fd() >= 0) job.link.watch(job.signals->fd());
  if (inputFd >= 0) job.link.watch(inputFd);
  std::string line;
  long long polls = 0;
  for (;;) {
    LinkEvent event = job.link.next(Clock::now() + std::chrono::hours(1));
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
        break;
      case LinkEventKind::kAgentGone:
        job.out << "the agent is gone; waiting for it to connect again\n" << std::flush;
        break;
      case LinkEventKind::kMessage:
        printMessage(job, event.connection, event.message, polls);
        break;
      case LinkEventKind::kTimeout:
        break;
      case LinkEventKind::kNotice:
        job.out << "warning: " << event.text << "\n" << std::flush;
        break;
      case LinkEventKind::kRefused:
        job.out << "connection " << event.connection << " " << event.text << "\n" << std::flush;
        break;
      case LinkEventKind::kReadable:
        if (job.signals && event.fd == job.signals->fd()) {
          if (job.signals->take() != 0) return kExitOk;
          break;
        }
        if (event.fd == inputFd) {
          char buffer[4096];
          ssize_t n = ::read(inputFd, buffer, sizeof buffer);
          if (n <= 0) {
            job.link.unwatch(inputFd);  // end of input: keep serving
            break;
          }
          line.append(buffer, static_cast<size_t>(n));
          for (size_t eol; (eol = line.find('\n')) != std::string::npos;) {
            std::string text = line.substr(0, eol);
            line.erase(0, eol + 1);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (!text.empty()) job.link.send(base::utf8ToAnsi(text));
          }
        }
        break;
    }
  }
}

}  // namespace controller
