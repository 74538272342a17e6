// DIR/job.json: what a job was asked for and why it ended, beside the
// manifest, which holds only what came. Written in one step when the job
// starts (its end still open) and again when it ends, so that a job stopped
// by a kill reads as one whose end was never written.
#pragma once

#include <optional>
#include <string>

#include "controller/status/status.h"

namespace controller {

struct JobRecord {
  int pagesAsked = 0;
  std::string url;     // the search address, UTF-8
  bool ended = false;  // the job wrote its end
  bool complete = false;  // it read every page asked for or the listing's last
  std::string reason;  // why it ended: "verification page not solved", "the listing has only 3 pages"
};

// Writes DIR/job.json in one step; fails as kOutputError when it cannot.
Status writeJobRecord(const std::string& directory, const JobRecord& record);

// DIR/job.json; nothing when the file is missing or not such a record.
std::optional<JobRecord> readJobRecord(const std::string& directory);

}  // namespace controller
