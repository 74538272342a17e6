// The search job: pages 1..N of a listing, saved with a manifest, and the
// items of each page.
#pragma once

#include <chrono>
#include <string>

#include "controller/items/extraction_rules.h"
#include "controller/jobs/account_pace.h"
#include "controller/jobs/job_context.h"

namespace controller {

struct SearchRequest {
  std::string url;     // page 1, UTF-8, passes checkTaskUrl
  int pages = 1;       // N >= 1
  std::string outDir;  // created when missing
  bool resume = false;  // go on with the job saved in outDir
  bool force = false;   // remove an earlier job's files from outDir first
  bool loginCheck = true;
  std::string loginUrl;  // UTF-8; "" for the root page of `url`'s site
  PaceSettings pace;    // between two page tasks, and slowed after a verification page
  const ExtractionRules* rules = nullptr;  // null: the built-in rules
  // How long the site's verification page may stand before the job gives
  // up, and the agent's snapshot folder (--snapshots) that shows it ("").
  std::chrono::milliseconds wallTimeout{600'000};
  std::string snapshotDir;
  // Between two progress lines (pages done, rate, time left) on stdout; 0
  // for none.
  std::chrono::milliseconds progressEvery{60'000};
};

// Page 1 goes out as "A0020$<url>$1$"; page k > 1 as "A0020$<url k>$k$",
// where url k is the "下一页" link of page k-1 (the agent clicks that link
// and opens url k itself only in its refresh fallback), or the previous URL
// when page k-1 has no such link. An answer is taken for page k only when
// its pager shows k; others are saved as extras and ignored, but for the
// site's verification page, which is told at once, recorded in the
// manifest and waited out up to the wall timeout (readPage); the pace then
// slows for a while (AccountPace), and the job ends by saying how many
// verification pages and logged-out answers it met per 100 pages. Before the
// first page the agent is asked whether it is logged in. A folder holding an
// earlier job's files is refused unless the request resumes that job or
// forces a fresh start. The task for page k+1 goes out before the items of
// page k are extracted, so extraction runs while the agent works. Prints one
// line per page and a progress line every progressEvery, warns at once of a
// page without items and ends with kNoItems when there was one (and no
// worse fault).
Status runSearch(JobContext& job, const SearchRequest& request);

}  // namespace controller
