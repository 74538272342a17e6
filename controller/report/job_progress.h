// How far a job got, as one line for its report: "3 of 3 pages asked for",
// "3 of 10 pages asked for: the listing has only 3 pages", "1 of 3 pages
// asked for; ended: verification page not solved". From the folder's
// manifest and its job record (job.json); a folder without a record (of an
// older controller) says what its manifest shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller/files/job_record.h"

namespace controller {

struct JobProgress {
  int pagesTaken = 0;
  std::optional<int> pagesAsked;
  bool incomplete = false;  // fewer pages than asked, or stopped by a failure
  std::string text;
};

JobProgress jobProgress(const std::vector<nlohmann::ordered_json>& manifest, const std::optional<JobRecord>& record);

}  // namespace controller
