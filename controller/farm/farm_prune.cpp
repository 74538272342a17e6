#include "controller/farm/farm_prune.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/number_text.h"

namespace controller::farm {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kProgressEvery{5};

// The jobs prune may take: finished before the cut, and not pruned yet (or,
// without keepItems, pruned earlier with their items kept).
std::string candidates(bool keepItems) {
  return std::string("state IN ('done', 'dead') AND finished_at < now() - $1::bigint * interval '1 second' AND ") +
         (keepItems ? "pruned_at IS NULL" : "(pruned_at IS NULL OR items_kept)");
}

// Walls met on pages that went: of jobs pruned without their items, or of
// jobs since removed.
constexpr const char* kWallsOfPagesGone =
    "(w.job_id IS NULL OR w.job_id IN (SELECT id FROM farm.jobs WHERE pruned_at IS NOT NULL AND NOT items_kept))";
// Walls nothing reads any more: not slowing their account's pace now, and
// older than the last day, which status counts.
constexpr const char* kWallsSpent =
    "w.met_at <= now() - interval '1 day' AND (w.slowed_until IS NULL OR w.slowed_until <= now())";

std::string megabytes(long long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

struct Totals {
  long long jobs = 0, pages = 0, items = 0, bytes = 0;
};

std::string describe(const Totals& totals, bool keepItems) {
  std::string text = std::to_string(totals.jobs) + " finished job(s): " + std::to_string(totals.pages) + " page(s) (" +
                     megabytes(totals.bytes) + " of HTML)";
  if (keepItems) return text + "; their " + std::to_string(totals.items) + " item(s) stay";
  return text + " and " + std::to_string(totals.items) + " item(s)";
}

Status failed(const PgResult& result) { return result.status(); }

std::string wallsText(long long walls) { return "; " + std::to_string(walls) + " wall record(s) of pruned pages"; }

// Removes the spent walls of pages that went and tells how many went.
StatusOr<long long> removeSpentWalls(PgConnection& db) {
  PgResult gone =
      db.exec(std::string("DELETE FROM farm.walls w WHERE ") + kWallsOfPagesGone + " AND " + kWallsSpent);
  if (!gone.ok()) return failed(gone);
  return gone.affected();
}

}  // namespace

long long parseDuration(const std::string& text) {
  static const std::vector<std::pair<std::string, long long>> kUnits = {
      {"min", 60}, {"s", 1}, {"h", 3600}, {"d", 86400}, {"w", 7 * 86400}};
  for (const auto& [unit, seconds] : kUnits) {
    if (text.size() <= unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0) continue;
    std::optional<long> number = base::parseDecimal(text.substr(0, text.size() - unit.size()), 0, 100000000L / seconds);
    return number ? *number * seconds : -1;
  }
  return -1;
}

Status pruneFarm(PgConnection& db, const PruneSettings& settings, std::ostream& out) {
  const std::string cut = std::to_string(settings.olderThanSeconds);
  PgResult whole = db.exec(
      "SELECT count(DISTINCT j.id), count(p.page), coalesce(sum(p.items), 0), coalesce(sum(p.bytes), 0), "
      "  to_char(now() - $1::bigint * interval '1 second', 'YYYY-MM-DD HH24:MI TZ') "
      "FROM farm.jobs j LEFT JOIN farm.pages p ON p.job_id = j.id WHERE " +
          candidates(settings.keepItems),
      {cut});
  if (!whole.ok()) return failed(whole);
  Totals planned{whole.number(0, 0), whole.number(0, 1), whole.number(0, 2), whole.number(0, 3)};
  const std::string before = whole.text(0, 4);
  if (settings.dryRun) {
    out << "would prune " << describe(planned, settings.keepItems) << ", of jobs finished before " << before;
    if (!settings.keepItems) {
      // The walls of the candidates count as if their pages had gone.
      PgResult walls = db.exec(std::string("SELECT count(*) FROM farm.walls w WHERE ") + kWallsSpent + " AND (" +
                                   kWallsOfPagesGone + " OR w.job_id IN (SELECT id FROM farm.jobs WHERE " +
                                   candidates(false) + "))",
                               {cut});
      if (!walls.ok()) return failed(walls);
      out << wallsText(walls.number(0, 0));
    }
    out << "\n";
    return {};
  }
  if (planned.jobs == 0) {
    // Walls kept by an earlier prune, while they mattered, go once spent.
    long long walls = 0;
    if (!settings.keepItems) {
      const StatusOr<long long> removed = removeSpentWalls(db);
      if (!removed.ok()) return removed.status();
      walls = *removed;
    }
    out << "nothing to prune: no finished job is older than " << before;
    if (walls > 0) out << wallsText(walls);
    out << "\n";
    return {};
  }

  Totals done;
  Clock::time_point nextProgress = Clock::now() + kProgressEvery;
  for (;;) {
    PgResult round = db.exec("SELECT id FROM farm.jobs WHERE " + candidates(settings.keepItems) + " ORDER BY id LIMIT $2",
                             {cut, settings.jobsPerRound});
    if (!round.ok()) return failed(round);
    if (round.rows() == 0) break;
    std::string ids = "{";
    for (int row = 0; row < round.rows(); ++row) ids += (row ? "," : "") + round.text(row, 0);
    ids += "}";
    // One batch of pages a transaction; the last pages' key leads on.
    long long lastJob = 0, lastPage = 0;
    for (;;) {
      const std::string batch =
          "SELECT job_id, page FROM farm.pages WHERE job_id = ANY($1::bigint[]) AND (job_id, page) > ($2, $3) "
          "ORDER BY job_id, page LIMIT $4";
      PgResult step = settings.keepItems
                          ? db.exec("WITH b AS (" + batch + "), changed AS (UPDATE farm.pages p SET html = '' FROM b "
                                    "WHERE p.job_id = b.job_id AND p.page = b.page RETURNING p.job_id, p.page, "
                                    "p.items, p.bytes) SELECT count(*), coalesce(sum(items), 0), "
                                    "coalesce(sum(bytes), 0), max(job_id), max(page) FILTER (WHERE job_id = "
                                    "(SELECT max(job_id) FROM changed)) FROM changed",
                                    {ids, lastJob, lastPage, settings.batchPages})
                          : db.exec("WITH b AS (" + batch + "), gone AS (DELETE FROM farm.pages p USING b "
                                    "WHERE p.job_id = b.job_id AND p.page = b.page RETURNING p.job_id, p.page, "
                                    "p.items, p.bytes) SELECT count(*), coalesce(sum(items), 0), "
                                    "coalesce(sum(bytes), 0), max(job_id), max(page) FILTER (WHERE job_id = "
                                    "(SELECT max(job_id) FROM gone)) FROM gone",
                                    {ids, lastJob, lastPage, settings.batchPages});
      if (!step.ok()) return failed(step);
      const long long pages = step.number(0, 0);
      if (pages == 0) break;
      done.pages += pages;
      done.items += step.number(0, 1);
      done.bytes += step.number(0, 2);
      lastJob = step.number(0, 3);
      lastPage = step.number(0, 4);
      if (Clock::now() >= nextProgress) {
        out << "pruned " << done.pages << " of about " << planned.pages << " page(s) so far\n" << std::flush;
        nextProgress = Clock::now() + kProgressEvery;
      }
    }
    PgResult marked = db.exec("UPDATE farm.jobs SET pruned_at = now(), items_kept = $2 WHERE id = ANY($1::bigint[])",
                              {ids, settings.keepItems});
    if (!marked.ok()) return failed(marked);
    done.jobs += marked.affected();
  }
  long long walls = 0;
  if (!settings.keepItems) {
    const StatusOr<long long> removed = removeSpentWalls(db);
    if (!removed.ok()) return removed.status();
    walls = *removed;
  }
  out << "pruned " << describe(done, settings.keepItems) << ", of jobs finished before " << before
      << (settings.keepItems ? "" : wallsText(walls)) << "\n";
  return {};
}

}  // namespace controller::farm
