#include "controller/farm/farm_command.h"

#include <unistd.h>

#include <ostream>
#include <sstream>

#include "base/net/signal_watch.h"
#include "controller/link/agent_link.h"
#include "controller/farm/farm_fault.h"
#include "controller/jobs/extract_job.h"
#include "controller/items/extraction_rules.h"
#include "controller/farm/dashboard/dashboard_command.h"
#include "controller/farm/dashboard/overview_document.h"
#include "controller/farm/farm_export.h"
#include "controller/report/report_job.h"
#include "controller/farm/farm_options.h"
#include "controller/farm/farm_prune.h"
#include "controller/farm/farm_schema.h"
#include "controller/farm/farm_status.h"
#include "controller/farm/status_watch.h"
#include "controller/farm/farm_worker.h"
#include "controller/farm/job_commands.h"
#include "controller/farm/job_queue.h"
#include "controller/farm/queue_connection.h"
#include "controller/farm/watch/watch_command.h"
#include "controller/farm/worker_board.h"
#include "controller/jobs/job_context.h"

namespace controller::farm {
namespace {

Status databaseError(const std::string& error) {
  return farmFault(StatusKind::kDatabase, error);
}

// Opens the database, saying so when it cannot.
Status openDatabase(PgConnection& db, const FarmOptions& options) {
  return db.open(options.db).prefixed("cannot connect to the database: ");
}

// Opens it and checks that the tables are this program's; the failure as
// the farm tells it.
Status connect(PgConnection& db, const FarmOptions& options) {
  Status status = openDatabase(db, options);
  if (status.ok()) status = checkSchema(db);
  return farmFault(status);
}

Status runInit(const FarmOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status opened = openDatabase(db, options); !opened.ok()) return farmFault(opened);
  const StatusOr<int> migrated = migrateSchema(db);
  if (!migrated.ok()) return farmFault(migrated.status());
  const int from = *migrated;
  const int to = latestSchemaVersion();
  if (from == to) out << "the farm's tables are up to date (version " << to << ")\n";
  else if (from == 0) out << "created the farm's tables (version " << to << ")\n";
  else out << "brought the farm's tables from version " << from << " to " << to << "\n";
  return {};
}

Status runAdd(const FarmOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  JobQueue queue(db, QueueSettings{});
  const StatusOr<long long> id = queue.add(NewJob{options.url, options.pages, options.account, options.priority});
  if (!id.ok()) return farmFault(id.status());
  out << *id << "\n";
  return {};
}

Status runStatus(const FarmOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  if (options.json) {
    // The document the dashboard serves at /api/overview.
    const StatusOr<nlohmann::json> document = readOverview(db);
    if (!document.ok()) return farmFault(document.status());
    out << document->dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return {};
  }
  if (options.watchSeconds <= 0) return farmFault(printFarmStatus(db, out));
  base::SignalWatch signals;  // Ctrl-C ends the watch, with 0
  StatusWatchSettings settings;
  settings.every = millisecondsOf(options.watchSeconds);
  settings.redrawInPlace = ::isatty(STDOUT_FILENO) == 1;
  settings.signalFd = signals.fd();
  return farmFault(watchStatus(
      settings, [&db](std::ostream& text) { return printFarmStatus(db, text); },
      [&]() { return openDatabase(db, options); }, out));
}

Status runExport(const FarmOptions& options, const ExtractionRules& rules, std::ostream& out, std::ostream& err) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  if (Status exported = exportJob(db, options.job, options.outDir, options.force, out); !exported.ok()) return exported;
  // The items files, and the item counts of the manifest, as search has them,
  // then the job's report.
  Status extracted = runExtract(options.outDir, rules, out, err);
  if (!extracted.ok() && extracted.kind() != StatusKind::kNoItems) return extracted;
  if (Status reported = runReport(options.outDir, out); !reported.ok()) {
    if (extracted.ok()) return reported;
    extracted.addLine(reported.message());
  }
  return extracted;
}

Status runJobCommand(const FarmOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  switch (options.command) {
    case FarmCommand::kCancel:
      return cancelJob(db, options.job, out);
    case FarmCommand::kRetry:
      return retryJob(db, options.job, out);
    case FarmCommand::kRemove:
      return removeJob(db, options.job, options.yes, out);
    default:
      return listJobs(db, options.state, options.account, out);
  }
}

Status runPrune(const FarmOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  PruneSettings settings;
  settings.olderThanSeconds = options.olderThanSeconds;
  settings.keepItems = options.keepItems;
  settings.dryRun = options.dryRun;
  return farmFault(pruneFarm(db, settings, out));
}

// Account "a1" on host "pc" in process 42 gives "a1@pc:42". The process id keeps two workers of
// one account on one host apart.
std::string defaultWorkerName(const std::string& account) {
  // The buffer starts as zeros and gethostname is told it is one byte shorter, so a host name that
  // is cut off still ends in a zero.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return account + "@" + (host[0] ? host : "localhost") + ":" + std::to_string(::getpid());
}

Status runWork(const FarmOptions& options, const ExtractionRules& rules, std::ostream& out, std::ostream& err) {
  base::SignalWatch signals;
  LinkOptions linkOptions;
  linkOptions.port = options.port;
  AgentLink link(linkOptions);
  if (Status listening = link.listen(); !listening.ok()) return farmFault(listening);
  if (signals.fd() >= 0) link.watch(signals.fd());
  QueueConnection connection(options.db);
  if (Status opened = connection.open(); !opened.ok()) return farmFault(opened);
  const std::string name = options.name.empty() ? defaultWorkerName(*options.account) : options.name;
  // Another run of the same name would share its leases and its line in
  // status: a name is refused while a worker of that name is heard of.
  WorkerBoard board(name, *options.account);
  const std::chrono::milliseconds lease = millisecondsOf(options.leaseSeconds);
  const StatusOr<std::optional<std::string>> holder = board.enter(connection.db(), lease);
  if (!holder.ok()) return databaseError(holder.status().message());
  if (*holder) {
    std::ostringstream text;
    text << "the worker name '" << name << "' is in use by a running worker (" << **holder
         << "); --name must be unique while it runs (a worker that ended is forgotten once it has not been heard "
            "of for the lease, "
         << options.leaseSeconds << " s)";
    return farmFault(StatusKind::kUsage, text.str());
  }

  JobContext job{link, out, err};
  job.verbose = options.verbose;
  job.signals = &signals;
  job.timeout = millisecondsOf(options.timeoutSeconds);
  WorkerSettings settings;
  settings.account = *options.account;
  settings.name = name;
  settings.instance = board.instance();
  settings.answerTimeout = job.timeout;
  settings.loginCheckEvery = millisecondsOf(options.loginCheckSeconds);
  settings.idlePollMax = millisecondsOf(options.idlePollSeconds);
  settings.wallTimeout = millisecondsOf(options.wallTimeoutSeconds);
  settings.pace.ms = options.paceMs;
  settings.pace.jitterMs = options.paceJitterMs;
  settings.pace.wallSlowdown = millisecondsOf(options.wallSlowdownSeconds);
  if (!options.snapshotDir.empty()) settings.snapshotPath = options.snapshotDir + "/main.png";
  settings.queue.lease = lease;
  settings.queue.maxAttempts = options.maxAttempts;
  settings.queue.retryDelay = millisecondsOf(options.retryDelaySeconds);
  settings.rules = &rules;
  FarmWorker worker(job, connection, settings);
  return worker.run();
}

}  // namespace

Status runFarm(const FarmOptions& options, std::ostream& out, std::ostream& err) {
  if (options.command >= FarmCommand::kWatchAdd) {
    WatchOptions watch = options.watch;
    watch.command = static_cast<WatchCommand>(static_cast<int>(options.command) - static_cast<int>(FarmCommand::kWatchAdd));
    watch.db = options.db;
    watch.verbose = options.verbose;
    return runWatchCommand(watch, out, err);
  }
  // Rules are checked before anything starts.
  ExtractionRules loaded;
  const StatusOr<const ExtractionRules*> chosen = chosenRules(options.rulesFile, loaded);
  if (!chosen.ok()) return farmFault(chosen.status());
  const ExtractionRules& rules = **chosen;
  switch (options.command) {
    case FarmCommand::kInit:
      return runInit(options, out);
    case FarmCommand::kAdd:
      return runAdd(options, out);
    case FarmCommand::kWork:
      return runWork(options, rules, out, err);
    case FarmCommand::kStatus:
      return runStatus(options, out);
    case FarmCommand::kExport:
      return runExport(options, rules, out, err);
    case FarmCommand::kPrune:
      return runPrune(options, out);
    case FarmCommand::kJobs:
    case FarmCommand::kCancel:
    case FarmCommand::kRetry:
    case FarmCommand::kRemove:
      return runJobCommand(options, out);
    case FarmCommand::kDashboard:
      return runDashboard(options, out);
    default:
      break;
  }
  return {};
}

}  // namespace controller::farm
