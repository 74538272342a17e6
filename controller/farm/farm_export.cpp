#include "controller/farm/farm_export.h"

#include "base/codepage.h"
#include "controller/exit_codes.h"
#include "controller/files/job_folder.h"
#include "controller/files/page_store.h"
#include "controller/jobs/page_reader.h"

namespace controller::farm {

int exportJob(PgConnection& db, long long job, const std::string& directory, bool replace, std::ostream& out,
              std::ostream& err) {
  PgResult header = db.exec(
      "SELECT pages, state, to_char(pruned_at, 'YYYY-MM-DD HH24:MI TZ'), items_kept FROM farm.jobs WHERE id = $1",
      {job});
  if (!header.ok()) {
    err << "controller farm: " << header.error() << "\n";
    return kExitDatabase;
  }
  if (header.rows() == 0) {
    err << "controller farm: there is no job " << job << "\n";
    return kExitNoSuchJob;
  }
  if (!header.isNull(0, 2)) {
    err << "controller farm: the pages of job " << job << " were pruned on " << header.text(0, 2)
        << (header.text(0, 3) == "t" ? " (its items are kept in farm.items)" : "") << "\n";
    return kExitNoSuchJob;
  }
  // A folder of mixed jobs would read as one: refused once the job is
  // known to be there.
  const std::vector<std::string> earlier = jobFiles(directory);
  if (!earlier.empty() && !replace) {
    err << "controller farm: " << directory << " holds the files of an earlier job (" << describeFiles(earlier)
        << "): give --force to replace them, or another --out\n";
    return kExitUsage;
  }
  const long long wanted = header.number(0, 0);
  const std::string state = header.text(0, 1);
  PgResult numbers = db.exec("SELECT page FROM farm.pages WHERE job_id = $1 ORDER BY page", {job});
  if (!numbers.ok()) {
    err << "controller farm: " << numbers.error() << "\n";
    return kExitDatabase;
  }
  std::string error;
  if (!earlier.empty() && !removeJobFiles(directory, &error)) {
    err << "controller farm: " << error << "\n";
    return kExitOutputError;
  }
  PageStore store;
  if (!store.open(directory, &error)) {
    err << "controller farm: " << error << "\n";
    return kExitOutputError;
  }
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
      err << "controller farm: " << (page.ok() ? "a page vanished during the export" : page.error()) << "\n";
      return kExitDatabase;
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
    if (!store.savePage(stored, base::utf8ToAnsi(page.text(0, 0)), nullptr, &error)) {
      err << "controller farm: " << error << "\n";
      return kExitOutputError;
    }
  }
  out << "exported " << numbers.rows() << " of " << wanted << " page(s) of job " << job << " (" << state << ") to "
      << directory << " (manifest: " << directory << "/manifest.jsonl)\n";
  if (numbers.rows() < wanted && state == "done" && numbers.rows() > 0) {
    out << "job " << job << " is done: " << listingEndText(static_cast<int>(numbers.number(numbers.rows() - 1, 0)))
        << "\n";
  } else if (numbers.rows() < wanted) {
    out << "job " << job << " is " << state << ": not every page is stored yet\n";
  }
  return kExitOk;
}

}  // namespace controller::farm
