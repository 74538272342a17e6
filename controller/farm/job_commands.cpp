#include "controller/farm/job_commands.h"

#include <algorithm>
#include <vector>

#include "controller/farm/farm_fault.h"
#include "controller/farm/job_queue.h"

namespace controller::farm {
namespace {

Status failed(const PgResult& result) { return farmFault(StatusKind::kDatabase, result.error()); }

Status noSuchJob(long long job) { return farmFault(StatusKind::kNoSuchJob, "there is no job " + std::to_string(job)); }

// Why an action did not apply to `job`: it is missing (kNoSuchJob) or in
// another state (kUsage).
Status notApplicable(PgConnection& db, long long job, const std::string& wanted) {
  PgResult state = db.exec("SELECT state FROM farm.jobs WHERE id = $1", {job});
  if (!state.ok()) return failed(state);
  if (state.rows() == 0) return noSuchJob(job);
  return farmFault(StatusKind::kUsage,
                   "job " + std::to_string(job) + " is " + state.text(0, 0) + "; only a " + wanted + " job can be");
}

}  // namespace

Status listJobs(PgConnection& db, const std::optional<std::string>& state, const std::optional<std::string>& account,
                std::ostream& out) {
  PgResult jobs = db.exec(
      "SELECT j.id, j.state, coalesce(j.account, '-'), "
      "  (SELECT count(*) FROM farm.pages p WHERE p.job_id = j.id) || '/' || j.pages, j.failures, j.priority, j.url, "
      "  CASE WHEN j.state = 'dead' THEN coalesce(j.last_error, '') ELSE '' END "
      "FROM farm.jobs j WHERE ($1::text IS NULL OR j.state = $1) AND ($2::text IS NULL OR j.account = $2) "
      "ORDER BY j.id",
      {state, account});
  if (!jobs.ok()) return failed(jobs);
  if (jobs.rows() == 0) {
    out << "no jobs\n";
    return {};
  }
  const std::vector<std::string> headers = {"id", "state", "account", "pages", "tries", "priority", "url"};
  std::vector<size_t> widths;
  for (size_t column = 0; column < headers.size(); ++column) {
    size_t width = headers[column].size();
    for (int row = 0; row < jobs.rows(); ++row) width = std::max(width, jobs.text(row, int(column)).size());
    widths.push_back(width);
  }
  auto line = [&](auto cell) {
    std::string text;
    for (size_t column = 0; column < headers.size(); ++column) {
      std::string value = cell(column);
      if (column + 1 < headers.size()) value.resize(widths[column], ' ');
      text += (column ? "  " : "") + value;
    }
    return text;
  };
  out << line([&](size_t column) { return headers[column]; }) << "\n";
  for (int row = 0; row < jobs.rows(); ++row) {
    out << line([&](size_t column) { return jobs.text(row, int(column)); }) << "\n";
    if (!jobs.text(row, 7).empty()) out << "    " << jobs.text(row, 7) << "\n";
  }
  return {};
}

Status cancelJob(PgConnection& db, long long job, std::ostream& out) {
  PgResult result = db.exec(
      "UPDATE farm.jobs SET state = 'dead', finished_at = now(), lease_owner = NULL, lease_until = NULL, "
      "  last_error = 'cancelled' WHERE id = $1 AND state IN ('pending', 'leased') RETURNING id",
      {job});
  if (!result.ok()) return failed(result);
  if (result.rows() == 0) return notApplicable(db, job, "pending or leased");
  out << "job " << job << " cancelled\n";
  return {};
}

Status retryJob(PgConnection& db, long long job, std::ostream& out) {
  PgResult result = db.exec(
      "WITH retried AS ("
      "  UPDATE farm.jobs SET state = 'pending', failures = 0, false_logouts = 0, not_before = now(), "
      "    finished_at = NULL, lease_owner = NULL, lease_until = NULL WHERE id = $1 AND state = 'dead' RETURNING id"
      ") SELECT pg_notify($2, id::text) FROM retried",
      {job, kJobsChannel});
  if (!result.ok()) return failed(result);
  if (result.rows() == 0) return notApplicable(db, job, "dead");
  out << "job " << job << " is pending again, its tries reset\n";
  return {};
}

Status removeJob(PgConnection& db, long long job, bool confirmed, std::ostream& out) {
  PgResult found = db.exec(
      "SELECT state, (SELECT count(*) FROM farm.pages WHERE job_id = $1), "
      "  (SELECT count(*) FROM farm.items WHERE job_id = $1) FROM farm.jobs WHERE id = $1",
      {job});
  if (!found.ok()) return failed(found);
  if (found.rows() == 0) return noSuchJob(job);
  const std::string what = "job " + std::to_string(job) + " (" + found.text(0, 0) + ") with its " +
                           found.text(0, 1) + " stored page(s) and " + found.text(0, 2) + " item(s)";
  if (!confirmed) return farmFault(StatusKind::kUsage, "remove deletes " + what + "; give --yes to go on");
  PgResult removed = db.exec("DELETE FROM farm.jobs WHERE id = $1", {job});
  if (!removed.ok()) return failed(removed);
  out << "removed " << what << "\n";
  return {};
}

}  // namespace controller::farm
