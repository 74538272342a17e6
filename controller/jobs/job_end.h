// Why a search job ended, in the words its job record and report use.
#pragma once

#include <optional>

#include "controller/files/job_record.h"
#include "controller/jobs/search_job.h"
#include "controller/status/status.h"

namespace controller {

// The record of a job for `request` that stopped as `ended` says after
// taking pages up to `lastPage`; `listingEnd` is the listing's last page
// when it has fewer than asked for. Only an end without a failure is
// complete.
JobRecord endedJobRecord(const SearchRequest& request, StatusKind ended, int lastPage, std::optional<int> listingEnd);

}  // namespace controller
