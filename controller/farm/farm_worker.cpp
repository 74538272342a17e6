#include "controller/farm/farm_worker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <utility>

#include "base/codepage.h"
#include "base/net/signal_watch.h"
#include "base/url_form.h"
#include "controller/farm/account_walls.h"
#include "controller/farm/watch/run_evaluation.h"
#include "controller/farm/watch/watch_schedule.h"
#include "controller/items/item_record.h"
#include "controller/items/page_marks.h"
#include "controller/link/agent_protocol.h"
#include "controller/jobs/page_reader.h"
#include "controller/files/page_store.h"
#include "controller/items/url_text.h"

namespace controller::farm {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kHeartbeatEvery{10'000};
constexpr milliseconds kFirstIdlePause{500};
// A pause before a statement that failed on a working connection is tried again.
constexpr milliseconds kErrorPause{1000};
// How long a stopping worker keeps trying to give its job back to a database
// that is away; after that the lease lapses by itself.
constexpr milliseconds kGiveBackPatience{10'000};
// A busy worker still takes the watches' ticks and sends their messages
// between its jobs, at most this often.
constexpr milliseconds kDutiesEvery{5'000};
// One message's transfer: a worker does not keep its agent waiting longer.
constexpr milliseconds kSendTimeout{10'000};
// What one look at the watches' work takes on at most.
constexpr int kDutiesBatch = 20;
// A waiting account's snapshot is stored at most this often (when it changed).
constexpr milliseconds kSnapshotEvery{2'000};

}  // namespace

FarmWorker::FarmWorker(JobContext& job, QueueConnection& connection, WorkerSettings settings)
    : job_(job),
      connection_(connection),
      settings_(std::move(settings)),
      queue_(connection.db(), settings_.queue),
      board_(settings_.name, settings_.account, settings_.instance),
      extractor_(*settings_.rules),
      pace_(settings_.pace) {
  // A watch's run is judged in the transaction that stores its last page;
  // one that fails there is judged again later.
  queue_.onJobEnded([this](PgConnection& db, long long job) {
    Status judged = judgeWatchRun(db, job);
    if (!judged.ok()) {
      job_.err << "warning: job " << job << ": its watch run is judged later (" << judged.message() << ")\n"
               << std::flush;
    }
    return judged;
  });
  // Messages in flight, their retries and their last try follow the jobs'
  // lease, back-off and tries.
  outbox_.owner = settings_.name;
  outbox_.lease = settings_.queue.lease;
  outbox_.retryDelay = settings_.queue.retryDelay;
  outbox_.maxAttempts = settings_.queue.maxAttempts;
  outbox_.sendTimeout = kSendTimeout;
  outbox_.log = &job_.out;
}

bool FarmWorker::watchDuties() {
  nextDuties_ = Clock::now() + kDutiesEvery;
  if (!connection_.usable()) return false;
  PgConnection& db = connection_.db();
  const StatusOr<int> ticks = takeDueTicks(db, kDutiesBatch);
  const int taken = ticks.value_or(0);
  Status duties = ticks.status();
  if (duties.ok()) duties = judgeEndedRuns(db, kDutiesBatch).status();
  if (duties.ok()) duties = sendDueNotifications(db, outbox_, kDutiesBatch).status();
  if (!duties.ok()) {
    databaseTrouble(duties.message());
    return taken > 0;
  }
  if (taken > 0) job_.out << "watches: " << taken << " run(s) queued\n" << std::flush;
  return taken > 0;
}

void FarmWorker::keepSnapshot(Clock::time_point now) {
  if (settings_.snapshotPath.empty() || !connection_.usable()) return;
  if (!awaitingPerson()) {
    if (!snapshotStored_) return;
    if (!connection_.db().exec("DELETE FROM farm.snapshots WHERE instance = $1", {board_.instance()}).ok()) return;
    snapshotStored_ = false;
    snapshotStamp_.clear();
    return;
  }
  if (now < nextSnapshot_) return;
  nextSnapshot_ = now + kSnapshotEvery;
  std::error_code failed;
  const auto size = std::filesystem::file_size(settings_.snapshotPath, failed);
  if (failed || size == 0) return;
  const auto written = std::filesystem::last_write_time(settings_.snapshotPath, failed);
  if (failed) return;
  const std::string stamp = std::to_string(written.time_since_epoch().count()) + "/" + std::to_string(size);
  if (stamp == snapshotStamp_) return;
  std::ifstream file(settings_.snapshotPath, std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (png.empty()) return;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(png.size() * 2);
  for (unsigned char byte : png) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  PgResult stored = connection_.db().exec(
      "INSERT INTO farm.snapshots (instance, account, png) VALUES ($1, $2, decode($3, 'hex')) "
      "ON CONFLICT (instance) DO UPDATE SET account = $2, png = decode($3, 'hex'), taken_at = now()",
      {board_.instance(), settings_.account, hex});
  if (!stored.ok()) return databaseTrouble(stored.error());
  snapshotStored_ = true;
  snapshotStamp_ = stamp;
}

void FarmWorker::report(const char* state, std::optional<long long> job, std::optional<int> page,
                        const std::string& detail) {
  std::string key = std::string(state) + "|" + (job ? std::to_string(*job) : "") + "|" +
                    (page ? std::to_string(*page) : "") + "|" + detail;
  if (key == lastReport_ || !connection_.usable()) return;
  // A lost connection is as often first seen here as anywhere: it is said
  // (and reconnected) the same way.
  if (const Status reported = board_.report(connection_.db(), state, job, page, detail); reported.ok())
    lastReport_ = key;
  else
    databaseTrouble(reported.message());
  nextHeartbeat_ = Clock::now() + kHeartbeatEvery;
}

void FarmWorker::databaseTrouble(const std::string& error) {
  if (!connection_.db().usable()) connection_.lost();
  if (!databaseDown_ && !connection_.usable()) {
    job_.err << "warning: database connection lost (" << error << "); connecting again with back-off\n" << std::flush;
    databaseDown_ = true;
    lastReport_.clear();
  } else if (connection_.usable()) {
    job_.err << "error: database: " << error << "\n" << std::flush;
  }
}

// Keeps the link waiting on the socket of the present database connection, so that announcements
// wake waitFor. A reconnect can bring another descriptor: the old one is taken off before the new
// one is added, and a negative one is not watched.
void FarmWorker::watchDatabase() {
  int socket = connection_.db().socket();
  if (socket == watchedSocket_) return;
  if (watchedSocket_ >= 0) job_.link.unwatch(watchedSocket_);
  if (socket >= 0) job_.link.watch(socket);
  watchedSocket_ = socket;
}

void FarmWorker::renewLease() {
  const StatusOr<QueueOutcome> renewed = queue_.renew(*lease_);
  if (!renewed.ok()) {
    databaseTrouble(renewed.status().message());
    nextRenewal_ = Clock::now() + kErrorPause;
    return;
  }
  switch (*renewed) {
    case QueueOutcome::kOk:
      nextRenewal_ = Clock::now() + settings_.queue.lease / 3;
      if (job_.verbose) job_.err << "[queue] job " << lease_->job << ": lease renewed\n";
      break;
    case QueueOutcome::kLeaseLost:
    case QueueOutcome::kNothing:
      leaseLost_ = true;
      break;
  }
}

void FarmWorker::housekeeping() {
  const Clock::time_point now = Clock::now();
  if (!connection_.usable() && now >= connection_.nextAttempt()) {
    if (const Status reconnected = connection_.reconnect(); reconnected.ok()) {
      job_.err << "database connection back\n" << std::flush;
      databaseDown_ = false;
      lastReport_.clear();
    } else if (job_.verbose) {
      job_.err << "[queue] cannot connect yet: " << reconnected.message() << "\n";
    }
  }
  watchDatabase();
  keepSnapshot(now);
  if (lease_ && !leaseLost_ && now >= nextRenewal_ && connection_.usable()) {
    // What the agent has sent already goes first: a page that has arrived
    // is offered to the store (which renews too) before a renewal is tried.
    if (!renewalAfterDrain_) {
      renewalAfterDrain_ = true;
    } else {
      renewalAfterDrain_ = false;
      renewLease();
    }
  }
  if (now >= nextHeartbeat_ && connection_.usable()) {
    if (const Status heard = board_.heartbeat(connection_.db()); !heard.ok()) databaseTrouble(heard.message());
    nextHeartbeat_ = now + kHeartbeatEvery;
  }
}

FarmWorker::Wake FarmWorker::waitFor(Clock::time_point deadline, AgentMessage* answer) {
  for (;;) {
    housekeeping();
    if (lease_ && leaseLost_) return Wake::kLeaseLost;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return Wake::kDeadline;
    Clock::time_point wake = std::min(deadline, nextHeartbeat_);
    if (lease_) wake = std::min(wake, renewalAfterDrain_ ? now + milliseconds(1) : nextRenewal_);
    if (!connection_.usable()) wake = std::min(wake, connection_.nextAttempt());
    if (awaitingPerson() && !settings_.snapshotPath.empty()) wake = std::min(wake, nextSnapshot_);
    LinkEvent event = job_.link.next(std::max(wake, now + milliseconds(1)));
    if (event.kind == LinkEventKind::kMessage && event.message.kind == AgentMessageKind::kRegistration) {
      // A new agent process: whatever the last one was asked is lost.
      job_.out << "agent registered, process id " << event.message.text << "\n" << std::flush;
      needLoginCheck_ = true;
      nextLoginCheck_ = Clock::now();
      return Wake::kAgentRestarted;
    }
    const bool onlyLogged = logLinkEvent(job_, event);
    switch (event.kind) {
      case LinkEventKind::kReadable:
        if (job_.signals && event.fd == job_.signals->fd()) {
          if (job_.signals->take() == 0) continue;
          if (stopRequested_) {
            stopNow_ = true;
            return Wake::kStopNow;
          }
          stopRequested_ = true;
          return Wake::kStop;
        }
        if (event.fd == watchedSocket_) {
          const bool announced = connection_.takeAnnouncements();
          // Marked solved from the dashboard: the login is checked, or the
          // page asked for, again at once.
          if (connection_.takeSolved()) {
            if (waitingForLogin_) nextLoginCheck_ = Clock::now();
            solvedMarked_ = verificationShown_;
          }
          if (!connection_.usable()) databaseTrouble("the server closed the connection");
          if (announced) return Wake::kAnnounced;
        }
        continue;
      case LinkEventKind::kAgentGone:
        agentReady_ = false;
        return Wake::kAgentGone;
      case LinkEventKind::kConnected:
        agentReady_ = agentReady_ && job_.link.ready();
        continue;
      case LinkEventKind::kClosed:
        agentReady_ = agentReady_ && job_.link.ready();
        if (taskConnection_ != 0 && event.connection == taskConnection_) {
          // The agent moved to a new connection: a task that reached the old
          // one just before it closed is lost.
          taskConnection_ = 0;
          return Wake::kTaskLost;
        }
        continue;
      case LinkEventKind::kSent:
        if (!event.keepAlive && taskUnsent_) {
          taskUnsent_ = false;
          taskConnection_ = event.connection;
        }
        continue;
      case LinkEventKind::kMessage:
        if (onlyLogged) continue;
        if (event.message.kind == AgentMessageKind::kPoll) {
          if (!agentReady_ && job_.link.ready()) {
            agentReady_ = true;
            return Wake::kAgentReady;
          }
          continue;
        }
        if (answer) *answer = std::move(event.message);
        return Wake::kAnswer;
      default:
        continue;
    }
  }
}

// Starts the tracking that detects a lost task: taskUnsent_ holds until the link reports the
// write, then taskConnection_ names the connection used, with 0 for none.
void FarmWorker::sendTask(const std::string& task) {
  job_.link.send(task);
  taskUnsent_ = true;
  taskConnection_ = 0;
}

template <class Step>
auto FarmWorker::withDatabase(Step step) -> decltype(step()) {
  using Result = decltype(step());
  Status failure;
  for (;;) {
    while (!connection_.usable()) {
      if (waitFor(connection_.nextAttempt()) == Wake::kStopNow || stopNow_)
        return failure.ok() ? Status::database("no connection to the database") : failure;
    }
    Result result = step();
    if (result.ok()) return result;
    if constexpr (std::is_same_v<Result, Status>) {
      failure = result;
    } else {
      failure = result.status();
    }
    databaseTrouble(failure.message());
    if (connection_.usable() && waitFor(Clock::now() + kErrorPause) == Wake::kStopNow) return result;
    if (leaseLost_) {
      if constexpr (std::is_same_v<Result, StatusOr<QueueOutcome>>) return QueueOutcome::kLeaseLost;
      return result;
    }
  }
}

Status FarmWorker::run() {
  job_.out << "worker " << settings_.name << " for account " << settings_.account << ": listening on 127.0.0.1:"
           << job_.link.port() << "\n"
           << std::flush;
  while (!stopRequested_) {
    if (!job_.link.ready()) {
      if (waitingForLogin_) {
        report(worker_state::kWaitingForLogin, std::nullopt, std::nullopt,
               "logged out; waiting for the agent to come back");
      } else {
        report(worker_state::kWaitingForAgent);
      }
      waitFor(Clock::now() + std::chrono::hours(1));
      continue;
    }
    if (waitingForLogin_) {
      checkLoginWhileLoggedOut();
      continue;
    }
    if (!connection_.usable()) {
      waitFor(connection_.nextAttempt());
      continue;
    }
    const bool looked = Clock::now() >= nextDuties_;
    if (looked && watchDuties()) continue;
    ClaimedJob claimed;
    const StatusOr<QueueOutcome> outcome = queue_.claim(settings_.name, settings_.account, claimed);
    if (!outcome.ok()) {
      databaseTrouble(outcome.status().message());
      if (connection_.usable()) waitFor(Clock::now() + kErrorPause);
      continue;
    }
    if (*outcome != QueueOutcome::kOk) {
      if (looked || !watchDuties()) idle();
      continue;
    }
    idlePause_ = kFirstIdlePause;
    workJob(claimed);
  }
  if (connection_.usable() && snapshotStored_)
    connection_.db().exec("DELETE FROM farm.snapshots WHERE instance = $1", {board_.instance()});
  // The row of a worker that could not say goodbye lapses with its lease.
  if (connection_.usable()) (void)board_.remove(connection_.db());
  job_.out << "worker " << settings_.name << " stopped\n" << std::flush;
  return {};
}

// The pause doubles with each poll that finds nothing: 500 ms, 1 s, 2 s and so on up to
// idlePollMax. An announcement or a claimed job sets it back to the start; other wake-ups leave it
// as it is.
void FarmWorker::idle() {
  report(worker_state::kIdle);
  // Announcements wake the worker at once; the growing poll covers one that
  // got lost, and jobs whose back-off ends.
  Wake wake = waitFor(Clock::now() + idlePause_);
  if (wake == Wake::kAnnounced) {
    idlePause_ = kFirstIdlePause;
  } else if (wake == Wake::kDeadline) {
    idlePause_ = std::min(idlePause_ * 2, settings_.idlePollMax);
  }
}

void FarmWorker::checkLoginWhileLoggedOut() {
  if (Clock::now() < nextLoginCheck_) {
    // The board says so from the first check on, not only from the next.
    report(worker_state::kWaitingForLogin, std::nullopt, std::nullopt, "the agent is not logged in");
    waitFor(nextLoginCheck_);
    return;
  }
  report(worker_state::kWaitingForLogin, std::nullopt, std::nullopt, "asking the agent");
  std::string nickname;
  bool loggedIn = false;
  const TaskEnd end = askLogin(loginUrl_, &loggedIn, &nickname);
  if (end == TaskEnd::kAnswered) judgeLoggedOutPage(loggedIn);
  if (end == TaskEnd::kAnswered && loggedIn) {
    waitingForLogin_ = false;
    needLoginCheck_ = false;
    job_.out << "the agent is logged in again" << (nickname.empty() ? "" : " as " + printable(nickname))
             << "; taking jobs\n"
             << std::flush;
  } else if (end == TaskEnd::kAnswered || end == TaskEnd::kNoAnswer) {
    nextLoginCheck_ = Clock::now() + settings_.loginCheckEvery;
    report(worker_state::kWaitingForLogin, std::nullopt, std::nullopt,
           end == TaskEnd::kAnswered ? "the agent is not logged in" : "no answer to the login check");
  }
  // The agent gone: asked again once one registers. A stop: the run ends.
}

// Sends the task and waits until `takes` accepts an answer or something else ends it. Rejected
// answers do not extend the deadline; only sending again after a lost connection starts it anew.
// With `finishOnStop` the first stop signal is merely noted and the wait goes on, while a second
// one still ends it.
FarmWorker::TaskEnd FarmWorker::runTask(const std::string& task, bool finishOnStop,
                                         const std::function<bool(const AgentMessage&)>& takes,
                                         AgentMessage& answer) {
  sendTask(task);
  Clock::time_point deadline = Clock::now() + settings_.answerTimeout;
  std::optional<TaskEnd> end;
  while (!end) {
    switch (waitFor(deadline, &answer)) {
      case Wake::kAnswer:
        if (takes(answer)) end = TaskEnd::kAnswered;
        break;
      case Wake::kDeadline:
        end = TaskEnd::kNoAnswer;
        break;
      case Wake::kAgentGone:
      case Wake::kAgentRestarted:
        end = TaskEnd::kAgentGone;
        break;
      case Wake::kStop:
        if (!finishOnStop) end = TaskEnd::kStop;
        else job_.out << "stopping once the page at hand is stored\n" << std::flush;
        break;
      case Wake::kStopNow:
        end = TaskEnd::kStopNow;
        break;
      case Wake::kLeaseLost:
        end = TaskEnd::kLeaseLost;
        break;
      case Wake::kTaskLost:
        sendTask(task);
        deadline = Clock::now() + settings_.answerTimeout;
        break;
      case Wake::kAgentReady:
      case Wake::kAnnounced:
        break;
    }
  }
  taskConnection_ = 0;
  // A task given up on must not go out later, when its answer could be mixed up with that of the
  // next one.
  if (*end != TaskEnd::kAnswered) job_.link.dropPending();
  return *end;
}

FarmWorker::TaskEnd FarmWorker::askLogin(const std::string& url, bool* loggedIn, std::string* nickname) {
  if (connection_.usable()) {
    if (const Status noted = board_.loginAsked(connection_.db()); !noted.ok()) databaseTrouble(noted.message());
  }
  AgentMessage answer;
  // Late page answers of an earlier task are passed over.
  TaskEnd end = runTask(protocol::loginStateTask(base::utf8ToAnsi(url)), false, [](const AgentMessage& message) {
    return message.kind == AgentMessageKind::kLoggedIn || message.kind == AgentMessageKind::kNotLoggedIn;
  }, answer);
  if (end == TaskEnd::kAnswered) {
    *loggedIn = answer.kind == AgentMessageKind::kLoggedIn;
    if (nickname) *nickname = answer.text;
  }
  return end;
}

void FarmWorker::send(const std::string& task) {
  roadTask_ = task;
  sendTask(task);
}

WaitEnd FarmWorker::next(Clock::time_point deadline, AgentMessage& answer) {
  for (;;) {
    switch (waitFor(deadline, &answer)) {
      case Wake::kAnswer:
        return WaitEnd::kAnswer;
      case Wake::kDeadline:
        return WaitEnd::kDeadline;
      case Wake::kAgentGone:
      case Wake::kAgentRestarted:
        roadEnd_ = TaskEnd::kAgentGone;
        return WaitEnd::kEnded;
      case Wake::kStop:
        if (verificationShown_) {
          roadEnd_ = TaskEnd::kStop;
          return WaitEnd::kEnded;
        }
        job_.out << "stopping once the page at hand is stored\n" << std::flush;
        continue;
      case Wake::kStopNow:
        roadEnd_ = TaskEnd::kStopNow;
        return WaitEnd::kEnded;
      case Wake::kLeaseLost:
        roadEnd_ = TaskEnd::kLeaseLost;
        return WaitEnd::kEnded;
      case Wake::kTaskLost:
        sendTask(roadTask_);
        return WaitEnd::kResent;
      case Wake::kAnnounced:
        if (!std::exchange(solvedMarked_, false)) continue;
        job_.out << "job " << lease_->job << ": the verification page is marked solved; asking for the page again\n"
                 << std::flush;
        sendTask(roadTask_);
        return WaitEnd::kResent;
      case Wake::kAgentReady:
        continue;
    }
  }
}

bool FarmWorker::keepOther(int asked, const std::string&, const AgentMessage&, long long, const std::string& mark) {
  job_.err << "warning: job " << lease_->job << " page " << asked << ": ignored an answer showing "
           << (mark.empty() ? std::string("no page number") : "page " + printable(mark, 20)) << "\n";
  return true;
}

bool FarmWorker::keepVerification(const PageTask& task, const AgentMessage&, long long) {
  verificationShown_ = true;
  const std::string solve = "solve it in the agent's window" +
                            (settings_.snapshotPath.empty() ? std::string() : " (it shows in " + settings_.snapshotPath + ")");
  job_.err << "warning: account " << settings_.account << ": verification page on job " << lease_->job << " page "
           << task.page << ": " << solve << "\n"
           << std::flush;
  report(worker_state::kVerification, lease_->job, task.page, solve);
  return true;
}

StatusOr<QueueOutcome> FarmWorker::store(const PageRecord& page, bool* finished) {
  return withDatabase([&] { return queue_.storePage(*lease_, page, finished); });
}

void FarmWorker::failJob(int page, const std::string& error) {
  const std::string text = "page " + std::to_string(page) + ": " + error;
  bool dead = false;
  const StatusOr<QueueOutcome> failed = withDatabase([&] { return queue_.fail(*lease_, text, &dead); });
  const bool recorded = failed.ok() && *failed == QueueOutcome::kOk;
  if (recorded && dead) {
    job_.err << "error: job " << lease_->job << " is dead: " << text << " (" << settings_.queue.maxAttempts
             << " failed tries)\n";
  } else if (recorded) {
    job_.err << "warning: job " << lease_->job << " " << text << "; back to the queue, to be tried again later\n";
  } else {
    job_.err << "warning: job " << lease_->job << " " << text << " (not recorded: the lease was lost)\n";
  }
  job_.err << std::flush;
  lease_.reset();
}

void FarmWorker::judgeLoggedOutPage(bool loggedIn) {
  if (!loggedOutPage_) return;
  const LoggedOutPage at = *loggedOutPage_;
  loggedOutPage_.reset();
  if (!loggedIn) return;  // the account was logged out indeed: no try lost
  bool dead = false;
  const StatusOr<QueueOutcome> counted = withDatabase([&] { return queue_.countFalseLogout(at.job, at.page, &dead); });
  const QueueOutcome outcome = counted.ok() ? *counted : QueueOutcome::kLeaseLost;
  const std::string what = "job " + std::to_string(at.job) + " page " + std::to_string(at.page) +
                           ": read as logged out while the account is logged in";
  if (outcome == QueueOutcome::kOk && dead) {
    job_.err << "error: " << what << "; the job is dead (check its URL)\n";
  } else if (outcome == QueueOutcome::kOk) {
    job_.err << "warning: " << what << "; counted as a failed try\n";
  } else if (outcome == QueueOutcome::kNothing) {
    job_.err << "warning: " << what << "; the job has moved on since\n";
  } else {
    job_.err << "warning: " << what << "; not counted ("
             << (counted.ok() ? std::string("the lease was lost") : counted.status().message()) << ")\n";
  }
  job_.err << std::flush;
}

void FarmWorker::giveBack(const char* why) {
  // Tried at once; while the database is away, for a while longer unless
  // the worker must stop at once.
  const Clock::time_point giveUp = Clock::now() + kGiveBackPatience;
  bool givenBack = false;
  for (;;) {
    if (connection_.usable()) {
      const StatusOr<QueueOutcome> outcome = queue_.giveBack(*lease_);
      givenBack = outcome.ok() && *outcome == QueueOutcome::kOk;
      if (outcome.ok()) break;
      databaseTrouble(outcome.status().message());
    }
    if (stopNow_ || Clock::now() >= giveUp) break;
    waitFor(std::min(giveUp, std::max(connection_.nextAttempt(), Clock::now() + milliseconds(100))));
  }
  if (givenBack) {
    job_.out << "job " << lease_->job << ": given back (" << why << ")\n" << std::flush;
  } else {
    job_.err << "warning: job " << lease_->job << ": could not be given back (" << why
             << "); its lease lapses by itself\n"
             << std::flush;
  }
  lease_.reset();
}

void FarmWorker::findItems(PageRecord& record) {
  PageExtraction extraction = extractor_.extract(record.html, record.url);
  // Duplicates depend on the pages before: export tells them.
  const std::vector<ItemRecord> items =
      pageItemRecords(*settings_.rules, record.page, std::move(extraction.items), nullptr);
  record.itemsJson = "[";
  for (const ItemRecord& item : items) {
    if (item.position > 1) record.itemsJson += ',';
    record.itemsJson += itemJsonLine(*settings_.rules, item);
  }
  record.itemsJson += "]";
  record.items = static_cast<int>(items.size());
  record.totalPages = extraction.totalPages;
}

void FarmWorker::dropLostLease(int page) {
  job_.err << "warning: job " << lease_->job << " page " << page
           << ": not stored, the lease was lost (the job may be another worker's now)\n"
           << std::flush;
  lease_.reset();
}

// Decides what becomes of the job when a task got no answer: trouble with the agent fails it, a
// stop gives it back, a lost lease drops it. In each of these cases lease_ is empty on return.
void FarmWorker::endUnanswered(TaskEnd end, int page, const std::string& noAnswer) {
  switch (end) {
    case TaskEnd::kNoAnswer:
      failJob(page, noAnswer + " within " + secondsText(settings_.answerTimeout) + " s");
      return;
    case TaskEnd::kAgentGone:
      failJob(page, "the agent went away");
      return;
    case TaskEnd::kStop:
      giveBack("the worker stops");
      return;
    case TaskEnd::kStopNow:
      giveBack("the worker stops at once");
      return;
    case TaskEnd::kLeaseLost:
      dropLostLease(page);
      return;
    case TaskEnd::kAnswered:
      return;
  }
}

void FarmWorker::recordWalls(const PageReading& reading, long long job, int page) {
  const bool slowed = pace_.count(reading);
  const char* kind = reading.verificationSeen             ? wall_kind::kVerificationPage
                     : reading.end == PageEnd::kLoggedOut ? wall_kind::kLoggedOut
                                                          : nullptr;
  if (!kind) return;
  const Status recorded = withDatabase([&] {
    return recordWall(connection_.db(), settings_.account, kind, job, page,
                      slowed ? settings_.pace.wallSlowdown : milliseconds(0));
  });
  if (!recorded.ok() && !leaseLost_) {
    job_.err << "warning: job " << job << " page " << page << ": the " << kind << " is not recorded ("
             << recorded.message() << ")\n";
  }
  if (slowed) {
    job_.err << "warning: account " << settings_.account << ": the verification page slows its pace "
             << settings_.pace.wallFactor << " times for " << secondsText(settings_.pace.wallSlowdown)
             << " s (--wall-slowdown)\n"
             << std::flush;
  }
}

void FarmWorker::takeAccountSlowdown() {
  const StatusOr<std::optional<milliseconds>> left =
      withDatabase([&] { return slowdownLeft(connection_.db(), settings_.account); });
  if (left.ok() && *left) pace_.slowUntil(Clock::now() + **left);
}

void FarmWorker::workJob(const ClaimedJob& claimed) {
  lease_ = claimed.lease;
  leaseLost_ = false;
  renewalAfterDrain_ = false;
  nextRenewal_ = Clock::now() + settings_.queue.lease / 3;
  const long long id = claimed.lease.job;
  job_.out << "job " << id << ": claimed, pages " << claimed.nextPage << " to " << claimed.pages << "\n" << std::flush;

  if (needLoginCheck_ || claimed.nextPage > 1) {
    // The login check also shows the agent the page before the next one,
    // so that its click leads to the right page.
    const std::string at = claimed.nextPage > 1 ? claimed.shownUrl : claimed.url;
    report(worker_state::kWorking, id, claimed.nextPage, "checking the login");
    bool loggedIn = false;
    const TaskEnd end = askLogin(at, &loggedIn, nullptr);
    if (end != TaskEnd::kAnswered) {
      endUnanswered(end, claimed.nextPage, "no answer to the login check");
      return;
    }
    if (!loggedIn) {
      waitingForLogin_ = true;
      loginUrl_ = at;
      nextLoginCheck_ = Clock::now() + settings_.loginCheckEvery;
      job_.err << "warning: the agent is not logged in; taking no jobs until it is\n";
      giveBack("the agent is not logged in");
      return;
    }
    needLoginCheck_ = false;
  }

  std::string url = base::utf8ToAnsi(claimed.nextUrl);
  std::optional<Clock::time_point> previousTask;  // when the last page task of this lease went out
  long long lastAnswerMs = 0;                     // how long its page took to come
  takeAccountSlowdown();
  for (int page = claimed.nextPage; page <= claimed.pages; ++page) {
    report(worker_state::kWorking, id, page);
    PageTask task;
    task.page = page;
    task.url = url;
    task.timeout = settings_.answerTimeout;
    task.wallTimeout = settings_.wallTimeout;
    if (previousTask) task.notBefore = pace_.notBefore(*previousTask, lastAnswerMs);
    task.countItems = [&](const std::string& html) {
      return static_cast<int>(extractor_.extract(html, claimed.url).items.size());
    };
    verificationShown_ = false;
    roadEnd_ = TaskEnd::kAnswered;
    PageReading reading = controller::readPage(*this, *this, task);
    taskConnection_ = 0;
    if (reading.end != PageEnd::kPage) job_.link.dropPending();
    verificationShown_ = false;
    recordWalls(reading, id, page);
    switch (reading.end) {
      case PageEnd::kPage:
        break;
      case PageEnd::kLoggedOut:
        // The account, or this page? The site's root page tells, once the
        // agent (or the one that replaces it) answers there.
        waitingForLogin_ = true;
        loginUrl_ = resolveHref(base::ansiToUtf8(url), "/");
        loggedOutPage_ = LoggedOutPage{id, page};
        nextLoginCheck_ = Clock::now() + settings_.loginCheckEvery;
        job_.err << "warning: job " << id << " page " << page
                 << ": logged out (the agent answered A0020$9$ and exits); taking no jobs until it is logged in\n";
        giveBack("the agent is logged out");
        return;
      case PageEnd::kVerificationUnsolved:
        job_.err << "warning: job " << id << " page " << page << ": the verification page was not solved within "
                 << secondsText(settings_.wallTimeout) << " s (--wall-timeout)\n"
                 << std::flush;
        giveBack("the verification page was not solved");
        return;
      case PageEnd::kNoAnswer:
        endUnanswered(TaskEnd::kNoAnswer, page, "no answer showing page " + std::to_string(page));
        return;
      case PageEnd::kEnded:
        endUnanswered(roadEnd_, page, "no answer showing page " + std::to_string(page));
        return;
      case PageEnd::kKeepFailed:
      case PageEnd::kEndOfListing:
        // Neither comes: nothing is written on the way, and the listing's
        // end is seen with the page before.
        endUnanswered(TaskEnd::kNoAnswer, page, "no answer showing page " + std::to_string(page));
        return;
    }
    if (reading.verificationSeen) {
      job_.out << "job " << id << " page " << page << ": the verification page is solved\n" << std::flush;
    }
    PageRecord record;
    record.page = page;
    record.html = base::ansiToUtf8(reading.html);
    record.bytes = reading.declaredLength;
    record.url = base::browserFormUrl(base::ansiToUtf8(url));
    const std::string next = nextPageUrl(reading.html, url);
    record.nextUrl = base::ansiToUtf8(next);
    record.elapsedMs = reading.elapsedMs;
    record.account = settings_.account;
    lastAnswerMs = reading.verificationSeen ? 0 : reading.elapsedMs;  // a wall's wait is no answer time
    // The page shows k, so its task has gone out: the link's last write.
    record.taskTime = utcTimestamp(job_.lastTaskSentWall);
    if (previousTask) record.taskGapMs = std::chrono::duration_cast<milliseconds>(job_.lastTaskSent - *previousTask).count();
    previousTask = job_.lastTaskSent;
    findItems(record);
    record.endOfListing = page < claimed.pages && lastPageOfListing(reading.html, page, record.totalPages);
    bool finished = false;
    const StatusOr<QueueOutcome> stored = store(record, &finished);
    if (!stored.ok()) {
      job_.err << "warning: job " << id << " page " << page << ": not stored (" << stored.status().message() << ")\n";
      lease_.reset();
      return;
    }
    switch (*stored) {
      case QueueOutcome::kOk:
        nextRenewal_ = Clock::now() + settings_.queue.lease / 3;
        renewalAfterDrain_ = false;
        break;
      case QueueOutcome::kLeaseLost:
      case QueueOutcome::kNothing:
        dropLostLease(page);
        return;
    }
    job_.out << "job " << id << " page " << page << "/" << claimed.pages << ": " << reading.declaredLength
             << " bytes in " << record.elapsedMs << " ms, " << *record.items << " item(s)\n"
             << std::flush;
    if (*record.items == 0) {
      job_.err << "warning: job " << id << " page " << page << ": no items found with the rules in "
               << settings_.rules->source << "\n"
               << std::flush;
    }
    if (finished) {
      job_.out << "job " << id << ": done" << (record.endOfListing ? " (" + listingEndText(page) + ")" : "") << "\n"
               << std::flush;
      lease_.reset();
      return;
    }
    if (stopRequested_) {
      giveBack("the worker stops");
      return;
    }
    url = next;
  }
  lease_.reset();
}

}  // namespace controller::farm
