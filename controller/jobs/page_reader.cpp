#include "controller/jobs/page_reader.h"

#include <optional>

#include "base/codepage.h"
#include "controller/exit_codes.h"
#include "controller/items/page_marks.h"
#include "controller/items/url_text.h"
#include "controller/items/verification_page.h"

namespace controller {
namespace {

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Reports why a wait ended without an answer; the exit code.
int failedWait(JobContext& job, AnswerOutcome outcome, int page) {
  switch (outcome) {
    case AnswerOutcome::kTimeout:
      job.err << "page " << page << ": no answer showing page " << page << " within " << secondsText(job.timeout)
              << " s (the page may never finish loading, or the agent shows another page)\n";
      return kExitTimeLimit;
    case AnswerOutcome::kInterrupted:
      job.err << "interrupted at page " << page << "\n";
      return kExitInterrupted;
    case AnswerOutcome::kAgentGone:
      job.err << "page " << page << ": the agent closed its connection and did not come back\n";
      return kExitAgentGone;
    case AnswerOutcome::kAnswer:
      break;
  }
  return kExitOk;
}

// Tells the person at once that the site shows its verification page, and
// keeps it; false when it could not be written (reported).
bool reportVerification(JobContext& job, PageStore& store, const PageTask& task, const AgentMessage& answer,
                        long long elapsedMs) {
  job.err << "page " << task.page << " shows a verification page: solve it in the agent's window"
          << (task.snapshotPath.empty() ? std::string(" (without a display: start the agent with --snapshots DIR "
                                                      "and look at DIR/main.png)")
                                        : " (it shows in " + task.snapshotPath + ")")
          << "\n"
          << std::flush;
  StoredPage stored;
  stored.page = task.page;
  stored.bytes = answer.declaredLength;
  stored.url = task.url;
  stored.elapsedMs = elapsedMs;
  std::string path, error;
  if (!store.saveVerification(stored, answer.text, &path, &error)) {
    job.err << error << "\n";
    return false;
  }
  if (job.verbose) job.err << "[job] the verification page is kept as " << path << "\n";
  return true;
}

// Keeps an answer that is not page `asked` as an extra; false when it could
// not be written (reported).
bool keepExtra(JobContext& job, PageStore& store, int asked, const std::string& url, const AgentMessage& answer,
               long long elapsedMs, const std::string& mark) {
  StoredPage stored;
  stored.page = asked;
  stored.bytes = answer.declaredLength;
  stored.url = url;
  stored.elapsedMs = elapsedMs;
  stored.currentMark = mark;
  std::string path, error;
  if (!store.saveExtra(stored, answer.text, &path, &error)) {
    job.err << error << "\n";
    return false;
  }
  job.err << "page " << asked << ": ignored an answer showing "
          << (mark.empty() ? std::string("no page number") : "page " + printable(mark, 20)) << " ("
          << answer.declaredLength << " bytes, kept as " << path << ")\n";
  return true;
}

// An answer that ends the job whatever page it came for; the exit code, or
// kExitOk to go on waiting.
int finalAnswer(JobContext& job, const AgentMessage& answer, int page) {
  if (answer.kind == AgentMessageKind::kLoggedOut) {
    job.err << "page " << page
            << ": logged out — the marketplace session has ended (the agent answered A0020$9$ and exits)\n";
    return kExitLoggedOut;
  }
  return kExitOk;
}

}  // namespace

std::string pageTaskText(const std::string& url, int page) {
  return "A0020$" + url + "$" + std::to_string(page) + "$";
}

bool showsPage(const std::string& html, int page) { return currentPageMark(html) == std::to_string(page); }

std::string nextPageUrl(const std::string& html, const std::string& url) {
  std::string next = resolveHref(url, nextPageHref(html));
  return next.empty() ? url : taskSafeUrl(next);
}

PageReading readPage(JobContext& job, PageStore& store, const PageTask& task) {
  PageReading reading;
  const std::string number = std::to_string(task.page);
  bool workDone = !task.whileAgentWorks;
  auto doWork = [&]() {
    if (workDone) return true;
    workDone = true;
    return task.whileAgentWorks();
  };
  // Every way out runs the work first.
  auto finish = [&](int code) {
    if (!doWork() && code == kExitOk) code = kExitOutputError;
    reading.code = code;
    return reading;
  };
  // The pause before the task: answers now are late ones for the page before.
  if (Clock::now() < task.notBefore && !doWork()) return finish(kExitOutputError);
  while (Clock::now() < task.notBefore) {
    AgentMessage answer;
    AnswerOutcome outcome = nextAnswer(job, task.notBefore, answer);
    if (outcome == AnswerOutcome::kTimeout) break;
    if (outcome != AnswerOutcome::kAnswer) return finish(failedWait(job, outcome, task.page));
    if (int code = finalAnswer(job, answer, task.page); code != kExitOk) return finish(code);
    if (answer.kind == AgentMessageKind::kPage &&
        !keepExtra(job, store, task.page - 1, task.url, answer, 0, currentPageMark(answer.text))) {
      return finish(kExitOutputError);
    }
  }

  job.link.send(pageTaskText(task.url, task.page));
  const Clock::time_point queuedAt = Clock::now();
  Clock::time_point deadline = queuedAt + job.timeout;
  std::optional<Clock::time_point> wallSince;  // when the verification page was first seen
  // On the wire now when the link's gap allows, so the agent starts while
  // the work runs.
  job.link.flush();
  if (!doWork()) return finish(kExitOutputError);
  for (;;) {
    AgentMessage answer;
    AnswerOutcome outcome = nextAnswer(job, deadline, answer);
    if (outcome == AnswerOutcome::kTimeout && wallSince) {
      job.err << "page " << task.page << ": the verification page was not solved within "
              << secondsText(task.wallTimeout) << " s (--wall-timeout)\n";
      return finish(kExitVerification);
    }
    if (outcome != AnswerOutcome::kAnswer) return finish(failedWait(job, outcome, task.page));
    if (int code = finalAnswer(job, answer, task.page); code != kExitOk) return finish(code);
    if (answer.kind != AgentMessageKind::kPage) {
      if (job.verbose) job.err << "[link] ignored a " << kindName(answer.kind) << " answer\n";
      continue;
    }
    const std::string mark = currentPageMark(answer.text);
    const int items = mark != number && task.countItems ? task.countItems(base::ansiToUtf8(answer.text)) : 0;
    if (isVerificationPage(answer.text, mark, number, items)) {
      if (wallSince) {
        if (job.verbose) job.err << "[job] page " << task.page << ": still the verification page\n";
        continue;
      }
      wallSince = Clock::now();
      deadline = *wallSince + task.wallTimeout;
      if (!reportVerification(job, store, task, answer, millisecondsSince(queuedAt))) return finish(kExitOutputError);
      continue;
    }
    if (mark != number) {
      if (!keepExtra(job, store, task.page, task.url, answer, millisecondsSince(queuedAt), mark)) {
        return finish(kExitOutputError);
      }
      continue;
    }
    reading.elapsedMs = millisecondsSince(queuedAt);
    reading.html = std::move(answer.text);
    reading.declaredLength = answer.declaredLength;
    // The page shows k, so its task has gone out: the link's last write.
    reading.taskSent = job.lastTaskSent;
    reading.taskSentWall = job.lastTaskSentWall;
    return reading;
  }
}

}  // namespace controller
