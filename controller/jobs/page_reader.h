// Reading one listing page from the agent: the task for page k, the wait for
// the answer whose pager shows k, answers showing other pages kept as
// extras. A search job reads page after page this way; so can any job that
// has the link to page k.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "controller/jobs/job_context.h"
#include "controller/files/page_store.h"

namespace controller {

struct PageTask {
  int page = 1;                     // k >= 1
  std::string url;                  // GB18030, task-safe: page 1's URL, or the link to page k
  Clock::time_point notBefore{};    // the task is not sent before this (pace)
  // Work for the time the agent spends on this page (a search saves the
  // page before, with its items): run once, right after the task is written,
  // or at once when the task first waits for its pace; always run before
  // readPage returns. False ends the reading with kExitOutputError.
  std::function<bool()> whileAgentWorks;
  // The items an answer holds (UTF-8 body HTML in, count out), to tell the
  // site's verification page from a listing; null: none are looked for.
  std::function<int(const std::string& html)> countItems;
  // How long a verification page may stand before the job gives up, and
  // the snapshot that shows it to a person ("" when not known).
  std::chrono::milliseconds wallTimeout{600'000};
  std::string snapshotPath;
};

struct PageReading {
  int code = 0;                     // exit code; kExitOk when `html` holds page k
  std::string html;                 // GB18030, as the agent sent it
  uint64_t declaredLength = 0;
  long long elapsedMs = 0;          // from the task's queueing to the answer
  Clock::time_point taskSent{};     // when the task was written to the agent
  std::chrono::system_clock::time_point taskSentWall{};
};

// Sends "A0020$<url>$<k>$" once `notBefore` has passed, runs
// `whileAgentWorks`, and waits up to the job's timeout for page k. Answers
// before the task goes out (late ones for page k-1) and answers showing
// another page are saved as extras in `store`. An answer that shows the
// site's verification page is told to the person at once, recorded in the
// manifest (once) and not taken for page k: the wait goes on, the agent
// retrying by itself, up to `wallTimeout` from that answer, then ends with
// kExitVerification. Failures are reported on job.err as "page k: ..." lines.
PageReading readPage(JobContext& job, PageStore& store, const PageTask& task);

// The task that asks for page k at `url` (GB18030): "A0020$<url>$<k>$".
std::string pageTaskText(const std::string& url, int page);

// Whether a page answer's HTML is page k: its pager's current mark reads k.
bool showsPage(const std::string& html, int page);

// Where page k+1 is asked for after page k: its "下一页" link resolved
// against `url` and made task-safe, or `url` itself when the page has none.
// GB18030 in and out.
std::string nextPageUrl(const std::string& html, const std::string& url);

}  // namespace controller
