#include "controller/jobs/page_reader.h"

#include <optional>

#include "base/codepage.h"
#include "controller/items/page_marks.h"
#include "controller/items/url_text.h"
#include "controller/items/verification_page.h"
#include "controller/link/agent_protocol.h"

namespace controller {
namespace {

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

bool showsPage(const std::string& html, int page) { return currentPageMark(html) == std::to_string(page); }

std::string nextPageUrl(const std::string& html, const std::string& url) {
  std::string next = resolveHref(url, nextPageHref(html));
  return next.empty() ? url : taskSafeUrl(next);
}

bool lastPageOfListing(const std::string& html, int page, std::optional<long long> totalPages) {
  if (totalPages && *totalPages > 0 && page >= *totalPages) return true;
  return !nextPageLink(html);
}

std::string listingEndText(int pages) {
  return "the listing has only " + std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

PageReading readPage(AnswerWait& agent, PageKeeper& keeper, const PageTask& task) {
  PageReading reading;
  const std::string number = std::to_string(task.page);
  bool workDone = !task.whileAgentWorks;
  auto doWork = [&]() {
    if (workDone) return true;
    workDone = true;
    return task.whileAgentWorks();
  };
  // Every way out runs the work first.
  auto finish = [&](PageEnd end) {
    if (!doWork() && end == PageEnd::kPage) end = PageEnd::kKeepFailed;
    reading.end = end;
    return reading;
  };
  // The pause before the task: answers now are late ones for the page before.
  if (Clock::now() < task.notBefore && !doWork()) return finish(PageEnd::kKeepFailed);
  while (Clock::now() < task.notBefore) {
    AgentMessage answer;
    const WaitEnd waited = agent.next(task.notBefore, answer);
    if (waited == WaitEnd::kDeadline) break;
    if (waited == WaitEnd::kEnded) return finish(PageEnd::kEnded);
    if (waited != WaitEnd::kAnswer) continue;
    if (answer.kind == AgentMessageKind::kLoggedOut) return finish(PageEnd::kLoggedOut);
    if (answer.kind == AgentMessageKind::kPage &&
        !keeper.keepOther(task.page - 1, task.url, answer, 0, currentPageMark(answer.text))) {
      return finish(PageEnd::kKeepFailed);
    }
  }
  if (task.listingEnded && workDone && task.listingEnded()) return finish(PageEnd::kEndOfListing);

  agent.send(protocol::pageTask(task.url, task.page));
  Clock::time_point queuedAt = Clock::now();
  Clock::time_point deadline = queuedAt + task.timeout;
  std::optional<Clock::time_point> wallSince;  // when the verification page was first seen
  if (!doWork()) return finish(PageEnd::kKeepFailed);
  // The page before, its items now known, may have been the last: page k
  // is not there to come.
  if (task.listingEnded && task.listingEnded()) return finish(PageEnd::kEndOfListing);
  for (;;) {
    AgentMessage answer;
    const WaitEnd waited = agent.next(deadline, answer);
    if (waited == WaitEnd::kDeadline) {
      return finish(wallSince ? PageEnd::kVerificationUnsolved : PageEnd::kNoAnswer);
    }
    if (waited == WaitEnd::kEnded) return finish(PageEnd::kEnded);
    if (waited == WaitEnd::kResent) {
      if (!wallSince) deadline = Clock::now() + task.timeout;
      continue;
    }
    if (answer.kind == AgentMessageKind::kLoggedOut) return finish(PageEnd::kLoggedOut);
    if (answer.kind != AgentMessageKind::kPage) continue;  // a login-state answer of an earlier task
    const std::string mark = currentPageMark(answer.text);
    const int items = mark != number && task.countItems ? task.countItems(base::ansiToUtf8(answer.text)) : 0;
    if (isVerificationPage(answer.text, mark, number, items)) {
      if (wallSince) continue;  // still there: the agent tries again by itself
      wallSince = Clock::now();
      deadline = *wallSince + task.wallTimeout;
      reading.verificationSeen = true;
      if (!keeper.keepVerification(task, answer, millisecondsSince(queuedAt))) return finish(PageEnd::kKeepFailed);
      continue;
    }
    if (mark != number) {
      if (!keeper.keepOther(task.page, task.url, answer, millisecondsSince(queuedAt), mark)) {
        return finish(PageEnd::kKeepFailed);
      }
      continue;
    }
    reading.elapsedMs = millisecondsSince(queuedAt);
    reading.html = std::move(answer.text);
    reading.declaredLength = answer.declaredLength;
    return finish(PageEnd::kPage);
  }
}

}  // namespace controller
