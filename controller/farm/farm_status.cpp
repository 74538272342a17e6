#include "controller/farm/farm_status.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "controller/farm/account_walls.h"
#include "controller/farm/worker_board.h"
#include "controller/jobs/account_pace.h"

namespace controller::farm {
namespace {

// Workers not heard of for this long are left out; for a tenth of it they
// are shown as silent.
constexpr int kForgottenAfterSeconds = 3600;
// A worker last seen 60 seconds ago or more, but still inside the query's window, stays in the
// list with a note of its silence.
constexpr int kSilentAfterSeconds = 60;
constexpr int kDeadJobsShown = 20;

// The unit changes at 120 and at 7200 seconds and the division drops the remainder: 119 gives "119
// s ago", 120 gives "2 min ago", 7199 gives "119 min ago", 7200 gives "2 h ago".
std::string ago(long long seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s ago";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min ago";
  return std::to_string(seconds / 3600) + " h ago";
}

std::string duration(long long seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

// Walks a fixed list of states instead of the rows, because GROUP BY returns no row for a state
// without jobs; such a state is printed as 0. A state missing from the list is neither printed nor
// added to the total.
void printJobs(const PgResult& jobs, std::ostream& out) {
  static const std::vector<std::string> kStates = {"pending", "leased", "done", "dead"};
  long long total = 0;
  std::string line;
  for (const std::string& state : kStates) {
    long long count = 0, lapsed = 0;
    for (int row = 0; row < jobs.rows(); ++row) {
      if (jobs.text(row, 0) == state) {
        count = jobs.number(row, 1);
        lapsed = jobs.number(row, 2);
      }
    }
    total += count;
    line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + state;
    if (lapsed > 0) line += " (" + std::to_string(lapsed) + " with a lapsed lease)";
  }
  out << "jobs: " << line << " (" << total << " in all)\n";
}

void printWorkers(const PgResult& workers, std::ostream& out) {
  if (workers.rows() == 0) {
    out << "workers: none\n";
    return;
  }
  out << "workers:\n";
  // Two runs of one name (one of them no longer heard of) are told apart by
  // their instances.
  std::vector<std::string> names;
  for (int row = 0; row < workers.rows(); ++row) {
    const bool shared = (row > 0 && workers.text(row - 1, 0) == workers.text(row, 0)) ||
                        (row + 1 < workers.rows() && workers.text(row + 1, 0) == workers.text(row, 0));
    names.push_back(shared ? workers.text(row, 9) : workers.text(row, 0));
  }
  size_t nameWidth = 0, accountWidth = 0;
  for (int row = 0; row < workers.rows(); ++row) {
    nameWidth = std::max(nameWidth, names[static_cast<size_t>(row)].size());
    accountWidth = std::max(accountWidth, workers.text(row, 1).size());
  }
  for (int row = 0; row < workers.rows(); ++row) {
    const std::string state = workers.text(row, 2);
    std::string doing = state;
    if (!workers.isNull(row, 3)) {
      doing += ": job " + workers.text(row, 3);
      if (!workers.isNull(row, 4)) doing += ", page " + workers.text(row, 4);
      if (!workers.isNull(row, 8)) doing += " of " + workers.text(row, 8);
    }
    const std::string detail = workers.text(row, 5);
    if (!detail.empty()) doing += " (" + detail + ")";
    if (state == worker_state::kWaitingForLogin && !workers.isNull(row, 7)) {
      doing += ", asked " + ago(workers.number(row, 7));
    }
    const long long seen = workers.number(row, 6);
    std::string name = names[static_cast<size_t>(row)], account = workers.text(row, 1);
    name.resize(nameWidth, ' ');
    account.resize(accountWidth, ' ');
    out << "  " << name << "  account " << account << "  " << doing;
    if (seen >= kSilentAfterSeconds) out << "  [not heard of since " << ago(seen) << "]";
    out << "\n";
  }
}

}  // namespace

Status printFarmStatus(PgConnection& db, std::ostream& out) {
  auto fail = [](const PgResult& result) { return result.status(); };
  // One snapshot for every count below.
  PgTransaction transaction(db, "ISOLATION LEVEL REPEATABLE READ READ ONLY");
  if (!transaction.begun().ok()) return fail(transaction.begun());
  PgResult jobs = db.exec(
      "SELECT state, count(*), count(*) FILTER (WHERE state = 'leased' AND lease_until < now()) "
      "FROM farm.jobs GROUP BY state");
  if (!jobs.ok()) return fail(jobs);
  PgResult workers = db.exec(
      "SELECT w.name, w.account, w.state, w.job_id, w.page, w.detail,"
      "  extract(epoch FROM now() - w.seen_at)::bigint, extract(epoch FROM now() - w.login_asked_at)::bigint,"
      "  j.pages, w.instance "
      "FROM farm.workers w LEFT JOIN farm.jobs j ON j.id = w.job_id "
      "WHERE w.seen_at > now() - $1::bigint * interval '1 second' ORDER BY w.name, w.started_at",
      {kForgottenAfterSeconds});
  if (!workers.ok()) return fail(workers);
  // The rate is over the time the pages cover (since the first of them),
  // not the whole five minutes: a farm started 25 s ago shows its pace.
  PgResult pages = db.exec(
      "SELECT count(*), coalesce(extract(epoch FROM now() - min(stored_at)), 0) FROM farm.pages "
      "WHERE stored_at > now() - interval '5 minutes'");
  if (!pages.ok()) return fail(pages);
  PgResult dead = db.exec(
      "SELECT id, url, coalesce(last_error, ''), count(*) OVER () FROM farm.jobs WHERE state = 'dead' "
      "ORDER BY id DESC LIMIT $1",
      {kDeadJobsShown});
  if (!dead.ok()) return fail(dead);
  PgResult empty = db.exec(
      "SELECT count(*), (array_agg('job ' || job_id || ' page ' || page ORDER BY stored_at DESC))[1] "
      "FROM farm.pages WHERE items = 0");
  if (!empty.ok()) return fail(empty);
  PgResult waiting = db.exec(
      "SELECT string_agg(DISTINCT account, ', ' ORDER BY account) FROM farm.workers "
      "WHERE state = $1 AND seen_at > now() - $2::bigint * interval '1 second'",
      {worker_state::kWaitingForLogin, kForgottenAfterSeconds});
  if (!waiting.ok()) return fail(waiting);
  // Pending jobs of an account that no worker heard of within a minute serves.
  PgResult unserved = db.exec(
      "SELECT account, count(*) FROM farm.jobs j WHERE state = 'pending' AND account IS NOT NULL "
      "  AND NOT EXISTS (SELECT 1 FROM farm.workers w WHERE w.account = j.account "
      "    AND w.seen_at > now() - interval '60 seconds') "
      "GROUP BY account ORDER BY account");
  if (!unserved.ok()) return fail(unserved);
  PgResult watches = db.exec(
      "SELECT count(*) FILTER (WHERE NOT paused), count(*) FILTER (WHERE paused), "
      "  extract(epoch FROM min(next_run_at) FILTER (WHERE NOT paused) - now())::bigint "
      "FROM farm.watches WHERE removed_at IS NULL");
  if (!watches.ok()) return fail(watches);
  PgResult outbox = db.exec(
      "SELECT count(*) FILTER (WHERE state = 'pending'), count(*) FILTER (WHERE state = 'sent'), "
      "  count(*) FILTER (WHERE state = 'dead'), count(*) FILTER (WHERE state = 'pending' AND attempts > 0) "
      "FROM farm.notifications");
  if (!outbox.ok()) return fail(outbox);
  PgResult deadNotes = db.exec(
      "SELECT id, channel, job_id, attempts, coalesce(last_error, '') FROM farm.notifications WHERE state = 'dead' "
      "ORDER BY id DESC LIMIT $1",
      {kDeadJobsShown});
  if (!deadNotes.ok()) return fail(deadNotes);
  PgResult walls = db.exec(
      "SELECT account, job_id, page, detail FROM farm.workers "
      "WHERE state = $1 AND seen_at > now() - $2::bigint * interval '1 second' ORDER BY account, name",
      {worker_state::kVerification, kForgottenAfterSeconds});
  if (!walls.ok()) return fail(walls);
  PgResult accountWalls = db.exec(
      "WITH read AS ("
      "  SELECT account, count(*) AS pages FROM farm.pages"
      "  WHERE account IS NOT NULL AND stored_at > now() - interval '1 day' GROUP BY account"
      "), met AS ("
      "  SELECT account,"
      "    count(*) FILTER (WHERE kind = $1 AND met_at > now() - interval '1 day') AS verification,"
      "    count(*) FILTER (WHERE kind = $2 AND met_at > now() - interval '1 day') AS logged_out,"
      "    ceil(extract(epoch FROM max(slowed_until) - now()))::bigint AS slowed"
      "  FROM farm.walls WHERE met_at > now() - interval '1 day' OR slowed_until > now() GROUP BY account"
      ") "
      "SELECT coalesce(r.account, m.account), coalesce(r.pages, 0), coalesce(m.verification, 0),"
      "  coalesce(m.logged_out, 0), m.slowed "
      "FROM read r FULL JOIN met m ON m.account = r.account ORDER BY 1",
      {std::string(wall_kind::kVerificationPage), std::string(wall_kind::kLoggedOut)});
  if (!accountWalls.ok()) return fail(accountWalls);
  transaction.commit();

  printJobs(jobs, out);
  printWorkers(workers, out);
  const long long recent = pages.number(0, 0);
  // At least 10 s, so that one page just stored is no absurd rate.
  const double covered = std::max(10.0, pages.real(0, 1).value_or(0.0));
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.1f", static_cast<double>(recent) * 60.0 / covered);
  out << "pages stored in the last 5 minutes: " << recent << " (" << rate << " a minute";
  if (recent > 0 && covered < 290) out << " over the last " << static_cast<long long>(covered) << " s";
  out << ")\n";
  for (int row = 0; row < unserved.rows(); ++row) {
    const long long count = unserved.number(row, 1);
    out << count << (count == 1 ? " job" : " jobs") << " for account " << unserved.text(row, 0)
        << ": no worker serves it\n";
  }
  if (dead.rows() > 0) {
    out << "dead jobs:\n";
    for (int row = 0; row < dead.rows(); ++row) {
      out << "  job " << dead.text(row, 0) << " (" << dead.text(row, 1) << "): " << dead.text(row, 2) << "\n";
    }
    const long long more = dead.number(0, 3) - dead.rows();
    if (more > 0) out << "  ... and " << more << " more\n";
  } else {
    out << "dead jobs: none\n";
  }
  if (empty.number(0, 0) > 0) {
    out << "pages without items: " << empty.number(0, 0) << " (the last: " << empty.text(0, 1)
        << "; check the rules against an export of it)\n";
  } else {
    out << "pages without items: none\n";
  }
  const std::string accounts = waiting.text(0, 0);
  out << "accounts waiting for a login: " << (accounts.empty() ? "none" : accounts) << "\n";
  if (walls.rows() == 0) out << "verification pages: none\n";
  else out << "verification pages:\n";
  for (int row = 0; row < walls.rows(); ++row) {
    out << "  account " << walls.text(row, 0) << ": verification page on job " << walls.text(row, 1) << " page "
        << walls.text(row, 2) << ": " << walls.text(row, 3) << "\n";
  }
  out << "walls over the last day:" << (accountWalls.rows() == 0 ? " none\n" : "\n");
  for (int row = 0; row < accountWalls.rows(); ++row) {
    const long long read = accountWalls.number(row, 1), verification = accountWalls.number(row, 2),
                    loggedOut = accountWalls.number(row, 3);
    out << "  account " << accountWalls.text(row, 0) << ": " << read << " page(s), " << verification
        << " verification page(s) (" << per100Pages(verification, read) << " per 100 pages), " << loggedOut
        << " logged-out answer(s) (" << per100Pages(loggedOut, read) << " per 100 pages)";
    if (!accountWalls.isNull(row, 4) && accountWalls.number(row, 4) > 0) {
      out << "; pace doubled for " << duration(accountWalls.number(row, 4)) << " more";
    }
    out << "\n";
  }
  if (watches.number(0, 0) + watches.number(0, 1) > 0) {
    out << "watches: " << watches.number(0, 0) << " active, " << watches.number(0, 1) << " paused";
    if (!watches.isNull(0, 2)) {
      const long long next = watches.number(0, 2);
      out << "; next run " << (next <= 0 ? std::string("due now") : "in " + duration(next));
    }
    out << "\n";
  }
  if (outbox.number(0, 0) + outbox.number(0, 1) + outbox.number(0, 2) > 0) {
    out << "notifications: " << outbox.number(0, 0) << " pending";
    if (outbox.number(0, 3) > 0) out << " (" << outbox.number(0, 3) << " being retried)";
    out << ", " << outbox.number(0, 1) << " sent, " << outbox.number(0, 2) << " dead\n";
  }
  if (deadNotes.rows() > 0) {
    out << "dead notifications:\n";
    for (int row = 0; row < deadNotes.rows(); ++row) {
      out << "  notification " << deadNotes.text(row, 0) << " to " << deadNotes.text(row, 1) << " (run "
          << deadNotes.text(row, 2) << ", " << deadNotes.text(row, 3) << " tries): " << deadNotes.text(row, 4) << "\n";
    }
  }
  return {};
}

}  // namespace controller::farm
