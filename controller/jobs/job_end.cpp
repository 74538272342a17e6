#include "controller/jobs/job_end.h"

#include <string>

#include "controller/jobs/page_reader.h"

namespace controller {

JobRecord endedJobRecord(const SearchRequest& request, StatusKind ended, int lastPage, std::optional<int> listingEnd) {
  JobRecord record;
  record.pagesAsked = request.pages;
  record.url = request.url;
  record.ended = true;
  const std::string next = "page " + std::to_string(lastPage + 1);
  switch (ended) {
    case StatusKind::kOk:
    case StatusKind::kNoItems:  // every page came; the items' trouble is told apart
      record.complete = true;
      record.reason = listingEnd ? listingEndText(*listingEnd) : "every page asked for was read";
      break;
    case StatusKind::kVerification:
      record.reason = "verification page not solved";
      break;
    case StatusKind::kTimeLimit:
      record.reason = "no answer showing " + next + " in time";
      break;
    case StatusKind::kLoggedOut:
      record.reason = "logged out at " + next;
      break;
    case StatusKind::kAgentGone:
      record.reason = "the agent closed its connection at " + next;
      break;
    case StatusKind::kInterrupted:
      record.reason = "interrupted at " + next;
      break;
    case StatusKind::kOutputError:
      record.reason = "a file could not be written";
      break;
    default:
      record.reason = "stopped by a failure";
      break;
  }
  return record;
}

}  // namespace controller
