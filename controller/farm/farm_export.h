// "farm export": a job's stored pages written as the search job writes its
// own: page-NNN.html in UTF-8 and one manifest.jsonl line each.
#pragma once

#include <ostream>
#include <string>

#include "controller/farm/pg_connection.h"
#include "controller/status/status.h"

namespace controller::farm {

// Writes job `job`'s pages into `directory`; reports on `out` and `err`.
// A directory holding the files of an earlier job (see isJobFileName) is
// refused (kUsage) unless `replace`, which removes those files, and only
// those, once the job is found.
Status exportJob(PgConnection& db, long long job, const std::string& directory, bool replace, std::ostream& out);

}  // namespace controller::farm
