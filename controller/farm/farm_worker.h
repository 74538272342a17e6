// FarmWorker: serves one agent and works the farm's jobs with it.
//
// The worker takes the best job for its account (or for any account),
// reads its pages from the first one not stored, one after the other, on
// the page road a search job takes (readPage), and stores each as soon as
// it arrives, fenced on its lease, which it renews while it waits. A page
// without an answer, or an agent that went away, gives the job back with a
// counted failure; a logged-out agent gives it back without one and the
// worker takes no more jobs until a login check finds the agent logged in
// again. When the first login check after it (asked of the agent or of the
// one that replaced it) finds the account logged in, it was the page that
// read as logged out: that counts as a failed try after all, and two in a
// row leave the job dead. The site's verification page is waited out with a
// person in the loop (status names it) up to the wall timeout, then the job
// goes back without a counted failure. Each verification page and logged-out
// answer is recorded for the account (farm.walls), and a verification page
// slows the pace of the account's workers for the slowdown's time. A page that is the listing's last
// ends the job as done. A first SIGINT or SIGTERM lets the page at hand
// finish, gives the job back and ends the run; a second ends it at once.
//
// Single-threaded: the agent's link, the signals and the database's
// notifications are waited on together.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "controller/link/agent_message.h"
#include "controller/items/extraction_rules.h"
#include "controller/items/item_extractor.h"
#include "controller/farm/job_queue.h"
#include "controller/farm/notify/outbox.h"
#include "controller/farm/queue_connection.h"
#include "controller/farm/worker_board.h"
#include "controller/jobs/job_context.h"
#include "controller/jobs/account_pace.h"
#include "controller/jobs/page_reader.h"

namespace controller::farm {

struct WorkerSettings {
  std::string name;     // owner of its leases, its name in status
  std::string instance;  // this run of the worker (WorkerBoard::newInstance); "" takes a new one
  std::string account;  // the login its agent holds
  std::chrono::milliseconds answerTimeout{60'000};
  std::chrono::milliseconds loginCheckEvery{60'000};
  std::chrono::milliseconds idlePollMax{10'000};
  std::chrono::milliseconds wallTimeout{600'000};  // how long a verification page may stand
  PaceSettings pace;  // between two page tasks, slowed for the account after a verification page
  std::string snapshotPath;  // the agent's snapshot of its main view, told with a verification page; "" unknown
  QueueSettings queue;
  const ExtractionRules* rules = nullptr;  // where the items are on a page; must outlive the worker
};

class FarmWorker : private AnswerWait, private PageKeeper {
 public:
  // `job` carries the listening link and the signal watch; `connection`
  // has been opened; settings.rules is set.
  FarmWorker(JobContext& job, QueueConnection& connection, WorkerSettings settings);

  // Works until stopped; returns the exit code.
  Status run();

 private:
  // Why a wait ended.
  enum class Wake {
    kAnswer,          // an answer of the agent
    kDeadline,        // the deadline passed
    kStop,            // a first SIGINT or SIGTERM
    kStopNow,         // a second one
    kAgentGone,       // every connection of the agent closed for a while
    kAgentRestarted,  // a new agent process registered
    kAgentReady,      // the agent connected and polls
    kAnnounced,       // the database announced a job
    kLeaseLost,       // a renewal found the lease gone
    kTaskLost,        // the connection that carried the task closed before an answer
  };
  // How a task to the agent ended.
  enum class TaskEnd { kAnswered, kNoAnswer, kAgentGone, kStop, kStopNow, kLeaseLost };

  Wake waitFor(std::chrono::steady_clock::time_point deadline, AgentMessage* answer = nullptr);
  void housekeeping();
  void renewLease();
  void watchDatabase();

  void idle();
  // The watches' part of the farm, in idle moments and between jobs: due
  // ticks become jobs, ended runs not judged yet are judged, due
  // notifications are sent. True when it queued runs.
  bool watchDuties();
  // Stores the agent's snapshot while a person is awaited, and removes it after.
  void keepSnapshot(std::chrono::steady_clock::time_point now);
  bool awaitingPerson() const { return waitingForLogin_ || verificationShown_; }
  void checkLoginWhileLoggedOut();
  void workJob(const ClaimedJob& job);
  // Sends a task and waits for the answer `takes` accepts. A task whose
  // connection closed before the answer goes out again on the agent's new
  // one; a task given up on is not left queued for the next agent. A first
  // stop signal ends the wait unless `finishOnStop`.
  TaskEnd runTask(const std::string& task, bool finishOnStop, const std::function<bool(const AgentMessage&)>& takes,
                  AgentMessage& answer);
  TaskEnd askLogin(const std::string& url, bool* loggedIn, std::string* nickname);
  void sendTask(const std::string& task);
  // The page road's waits and keeping (AnswerWait, PageKeeper): a first
  // stop signal lets the page at hand come, but for a verification page,
  // which waits for a person; what ended a wait is kept in roadEnd_.
  void send(const std::string& task) override;
  WaitEnd next(std::chrono::steady_clock::time_point deadline, AgentMessage& answer) override;
  bool keepOther(int asked, const std::string& url, const AgentMessage& answer, long long elapsedMs,
                 const std::string& mark) override;
  bool keepVerification(const PageTask& task, const AgentMessage& answer, long long elapsedMs) override;
  // What follows a task for `page` that got no answer: a counted failure
  // (`noAnswer` says what was missing), a job given back, a lost lease.
  void endUnanswered(TaskEnd end, int page, const std::string& noAnswer);
  void dropLostLease(int page);
  // Records the walls a reading met, and takes over a slowdown of the
  // account that another of its workers started.
  void recordWalls(const PageReading& reading, long long job, int page);
  void takeAccountSlowdown();
  // Finds the page's items and puts them in the record.
  void findItems(PageRecord& record);
  StatusOr<QueueOutcome> store(const PageRecord& page, bool* finished);
  void failJob(int page, const std::string& error);
  // The first login check after a logged-out page answered `loggedIn`.
  void judgeLoggedOutPage(bool loggedIn);
  void giveBack(const char* why);
  // Runs `step` (a database call giving a Status or a StatusOr) until it no
  // longer fails for a lost connection, and gives its last result; kStopNow
  // cuts it short with the last failure. A queue call gives kLeaseLost when
  // the lease was lost meanwhile.
  template <class Step>
  auto withDatabase(Step step) -> decltype(step());

  void report(const char* state, std::optional<long long> job = std::nullopt, std::optional<int> page = std::nullopt,
              const std::string& detail = "");
  void databaseTrouble(const std::string& error);

  JobContext& job_;
  QueueConnection& connection_;
  WorkerSettings settings_;
  JobQueue queue_;
  WorkerBoard board_;
  ItemExtractor extractor_;
  AccountPace pace_;

  std::optional<Lease> lease_;
  std::chrono::steady_clock::time_point nextRenewal_{};
  bool renewalAfterDrain_ = false;
  bool leaseLost_ = false;

  bool stopRequested_ = false;
  bool stopNow_ = false;
  bool agentReady_ = false;
  bool taskUnsent_ = false;  // the task at hand still waits in the link's queue
  int taskConnection_ = 0;   // the connection that carried it, 0 when none
  std::string roadTask_;     // the page task at hand, sent again on the agent's new connection
  TaskEnd roadEnd_ = TaskEnd::kAnswered;
  bool verificationShown_ = false;  // the page at hand waits for a person to solve a verification page
  bool needLoginCheck_ = true;
  bool waitingForLogin_ = false;
  std::string loginUrl_;  // UTF-8
  // The job and page an agent read as logged out, until a login check says
  // whether the account was logged in.
  struct LoggedOutPage {
    long long job = 0;
    int page = 0;
  };
  std::optional<LoggedOutPage> loggedOutPage_;
  std::chrono::steady_clock::time_point nextLoginCheck_{};
  std::chrono::milliseconds idlePause_{500};
  OutboxSettings outbox_;
  std::chrono::steady_clock::time_point nextDuties_{};

  int watchedSocket_ = -1;
  bool databaseDown_ = false;
  bool snapshotStored_ = false;
  bool solvedMarked_ = false;  // the verification page at hand was marked solved from the dashboard
  std::string snapshotStamp_;  // the stored snapshot file's time and size
  std::chrono::steady_clock::time_point nextSnapshot_{};
  std::chrono::steady_clock::time_point nextHeartbeat_{};
  std::string lastReport_;
};

}  // namespace controller::farm
