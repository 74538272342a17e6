#include "controller/search_job.h"

#include "controller/exit_codes.h"
#include "controller/page_marks.h"
#include "controller/page_store.h"
#include "controller/url_text.h"
#include "base/codepage.h"

namespace controller {
namespace {

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

int runSearch(JobContext& job, const SearchRequest& request) {
  PageStore store;
  std::string error;
  if (!store.open(request.outDir, &error)) {
    job.err << error << "\n";
    return kExitOutputError;
  }
  int code = waitForAgent(job);
  if (code != kExitOk) return code;

  std::string url = base::utf8ToAnsi(request.url);
  const Clock::time_point jobStart = Clock::now();
  for (int page = 1; page <= request.pages; ++page) {
    const std::string number = std::to_string(page);
    job.link.send("A0020$" + url + "$" + number + "$");
    const Clock::time_point sentAt = Clock::now();
    const Clock::time_point deadline = sentAt + job.timeout;
    for (bool reached = false; !reached;) {
      AgentMessage answer;
      switch (nextAnswer(job, deadline, answer)) {
        case AnswerOutcome::kTimeout:
          job.err << "page " << page << ": no answer showing page " << page << " within "
                  << secondsText(job.timeout)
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
      if (answer.kind == AgentMessageKind::kLoggedOut) {
        job.err << "page " << page
                << ": logged out — the marketplace session has ended (the agent answered A0020$9$ and exits); "
                << page - 1 << " page(s) saved in " << request.outDir << "\n";
        return kExitLoggedOut;
      }
      if (answer.kind != AgentMessageKind::kPage) {
        if (job.verbose) job.err << "[link] ignored a " << kindName(answer.kind) << " answer\n";
        continue;
      }
      StoredPage stored;
      stored.page = page;
      stored.bytes = answer.declaredLength;
      stored.url = url;
      stored.elapsedMs = millisecondsSince(sentAt);
      stored.currentMark = currentPageMark(answer.text);
      std::string path;
      if (stored.currentMark != number) {
        if (!store.saveExtra(stored, answer.text, &path, &error)) {
          job.err << error << "\n";
          return kExitOutputError;
        }
        job.err << "page " << page << ": ignored an answer showing "
                << (stored.currentMark.empty() ? std::string("no page number")
                                               : "page " + printable(stored.currentMark, 20))
                << " (" << answer.declaredLength << " bytes, kept as " << path << ")\n";
        continue;
      }
      if (!store.savePage(stored, answer.text, &path, &error)) {
        job.err << error << "\n";
        return kExitOutputError;
      }
      job.out << "page " << page << "/" << request.pages << ": " << answer.declaredLength << " bytes in "
              << stored.elapsedMs << " ms -> " << path << "\n"
              << std::flush;
      reached = true;
      // The next task names the page the agent's click leads to, so its
      // refresh fallback opens the right page too.
      std::string next = resolveHref(url, nextPageHref(answer.text));
      if (!next.empty()) url = taskSafeUrl(next);
    }
  }
  job.out << "saved " << request.pages << " page(s) in " << request.outDir << " in " << millisecondsSince(jobStart)
          << " ms (manifest: " << request.outDir << "/manifest.jsonl)\n";
  return kExitOk;
}

}  // namespace controller
