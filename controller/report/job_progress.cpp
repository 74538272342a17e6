#include "controller/report/job_progress.h"

#include <algorithm>
#include <set>

#include "controller/files/json_lines.h"
#include "controller/files/page_item_counts.h"

namespace controller {
namespace {

std::string pagesText(int count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); }

}  // namespace

JobProgress jobProgress(const std::vector<nlohmann::ordered_json>& manifest, const std::optional<JobRecord>& record) {
  JobProgress progress;
  std::set<long long> pages;
  std::optional<int> listingEnd;
  int wallBefore = 0;  // the page a verification page stood before, when nothing came after it; 0: none
  for (const nlohmann::ordered_json& line : manifest) {
    const long long page = wholeMember(line, "page");
    if (textMember(line, "anomaly") == kVerificationAnomaly) {
      wallBefore = static_cast<int>(std::max(1LL, page));
      continue;
    }
    wallBefore = 0;
    if (page > 0) pages.insert(page);
    auto end = line.find("end_of_listing");
    if (end != line.end() && *end == true) listingEnd = static_cast<int>(page);
  }
  progress.pagesTaken = static_cast<int>(pages.size());
  const int taken = progress.pagesTaken;
  if (record) {
    progress.pagesAsked = record->pagesAsked;
    const std::string asked = std::to_string(taken) + " of " + pagesText(record->pagesAsked) + " asked for";
    if (record->ended && record->complete) {
      progress.text = taken >= record->pagesAsked ? asked : asked + ": " + record->reason;
    } else if (record->ended) {
      progress.incomplete = true;
      progress.text = asked + "; ended: " + record->reason;
    } else {
      progress.incomplete = taken < record->pagesAsked;
      progress.text = asked + "; the job has not written its end (it is still running, or was stopped by a kill)";
      if (wallBefore) progress.text += "; it waited at a verification page before page " + std::to_string(wallBefore);
    }
    return progress;
  }
  // No record: what the manifest shows.
  if (listingEnd) {
    progress.text = pagesText(taken) + ": the listing has only " + pagesText(*listingEnd);
  } else if (wallBefore) {
    progress.incomplete = true;
    progress.text = pagesText(taken) + "; ended: verification page before page " + std::to_string(wallBefore) +
                    " not solved";
  } else {
    progress.text = pagesText(taken) + " (the number asked for is not recorded)";
  }
  return progress;
}

}  // namespace controller
