#include "controller/farm/farm_export.h"

#include <filesystem>

#include "base/codepage.h"
#include "controller/farm/farm_fault.h"
#include "controller/files/folder_lock.h"
#include "controller/files/job_folder.h"
#include "controller/files/job_record.h"
#include "controller/files/page_store.h"
#include "controller/jobs/page_reader.h"

namespace controller::farm {

Status exportJob(PgConnection& db, long long job, const std::string& directory, bool replace, std::ostream& out) {
  PgResult header = db.exec(
      "SELECT pages, state, to_char(pruned_at, 'YYYY-MM-DD HH24:MI TZ'), items_kept, url, last_error "
      "FROM farm.jobs WHERE id = $1",
      {job});
  if (!header.ok()) return farmFault(StatusKind::kDatabase, header.error());
  if (header.rows() == 0) return farmFault(StatusKind::kNoSuchJob, "there is no job " + std::to_string(job));
  if (!header.isNull(0, 2)) {
    return farmFault(StatusKind::kNoSuchJob, "the pages of job " + std::to_string(job) + " were pruned on " +
                                                 header.text(0, 2) +
                                                 (header.text(0, 3) == "t" ? " (its items are kept in farm.items)" : ""));
  }
  // A folder of mixed jobs would read as one: refused once the job is
  // known to be there, as is one that another job writes in now.
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec || !std::filesystem::is_directory(directory, ec)) {
    return farmFault(StatusKind::kOutputError,
                     "cannot create the directory " + directory + (ec ? ": " + ec.message() : ""));
  }
  StatusOr<FolderLock> lock = FolderLock::take(directory);
  if (!lock.ok()) return farmFault(lock.status());
  const std::vector<std::string> earlier = jobFiles(directory);
  if (!earlier.empty() && !replace) {
    return farmFault(StatusKind::kUsage, directory + " holds the files of an earlier job (" + describeFiles(earlier) +
                                             "): give --force to replace them, or another --out");
  }
  const long long wanted = header.number(0, 0);
  const std::string state = header.text(0, 1);
  PgResult numbers = db.exec("SELECT page FROM farm.pages WHERE job_id = $1 ORDER BY page", {job});
  if (!numbers.ok()) return farmFault(StatusKind::kDatabase, numbers.error());
  if (!earlier.empty()) {
    if (Status removed = removeJobFiles(directory); !removed.ok()) return farmFault(removed);
  }
  PageStore store;
  if (Status opened = store.open(directory); !opened.ok()) return farmFault(opened);
  // One page at a time, so that a long job needs no more memory than a page.
  for (int row = 0; row < numbers.rows(); ++row) {
    PgResult page = db.exec(
        "SELECT html, bytes, url, elapsed_ms, "
        "  to_char(stored_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
        "  to_char(task_sent_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
        "  coalesce(task_gap_ms, -1) "
        "FROM farm.pages WHERE job_id = $1 AND page = $2",
        {job, numbers.text(row, 0)});
    if (!page.ok() || page.rows() != 1) {
      return farmFault(StatusKind::kDatabase, page.ok() ? "a page vanished during the export" : page.error());
    }
    StoredPage stored;
    stored.page = static_cast<int>(numbers.number(row, 0));
    stored.bytes = static_cast<uint64_t>(page.number(0, 1));
    stored.url = base::utf8ToAnsi(page.text(0, 2));
    stored.elapsedMs = page.number(0, 3);
    stored.time = page.text(0, 4);
    stored.taskTime = page.text(0, 5);
    stored.taskGapMs = page.number(0, 6);
    // A job done before its last page asked for ended with its listing.
    stored.endOfListing = state == "done" && row == numbers.rows() - 1 && stored.page < wanted;
    const StatusOr<std::string> saved = store.savePage(stored, base::utf8ToAnsi(page.text(0, 0)));
    if (!saved.ok()) return farmFault(saved.status());
  }
  // What was asked and how the job stands, for the report.
  JobRecord record;
  record.pagesAsked = static_cast<int>(wanted);
  record.url = header.text(0, 4);
  record.ended = state == "done" || state == "dead";
  record.complete = state == "done";
  if (state == "done") {
    record.reason = numbers.rows() < wanted && numbers.rows() > 0
                        ? listingEndText(static_cast<int>(numbers.number(numbers.rows() - 1, 0)))
                        : "every page asked for was read";
  } else if (state == "dead") {
    record.reason = "the farm gave the job up" + (header.isNull(0, 5) ? std::string() : ": " + header.text(0, 5));
  }
  if (Status recorded = writeJobRecord(directory, record); !recorded.ok()) return farmFault(recorded);
  out << "exported " << numbers.rows() << " of " << wanted << " page(s) of job " << job << " (" << state << ") to "
      << directory << " (manifest: " << directory << "/manifest.jsonl)\n";
  if (numbers.rows() < wanted && state == "done" && numbers.rows() > 0) {
    out << "job " << job << " is done: " << listingEndText(static_cast<int>(numbers.number(numbers.rows() - 1, 0)))
        << "\n";
  } else if (numbers.rows() < wanted) {
    out << "job " << job << " is " << state << ": not every page is stored yet\n";
  }
  return {};
}

}  // namespace controller::farm
