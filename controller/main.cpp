// controller: serves the marketplace page agent and runs one job.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "controller/link/agent_link.h"
#include "controller/command_line.h"
#include "controller/exit_status.h"
#include "controller/jobs/extract_job.h"
#include "controller/items/extraction_rules.h"
#include "controller/farm/farm_command.h"
#include "controller/jobs/job_context.h"
#include "controller/jobs/login_state_job.h"
#include "controller/log/log_file.h"
#include "controller/log/log_stream.h"
#include "base/net/signal_watch.h"
#include "controller/report/report_job.h"
#include "controller/jobs/search_job.h"
#include "controller/jobs/serve_job.h"

namespace controller {
namespace {

// The commands whose stdout tells their work as it goes (a search's pages,
// a worker's jobs, the notifications sent): log lines, with their times.
bool narratesOnOutput(const ControllerOptions& options) {
  if (options.command == Command::kSearch) return true;
  return options.command == Command::kFarm &&
         (options.farm.command == farm::FarmCommand::kWork || options.farm.command == farm::FarmCommand::kNotify);
}

// Runs the command the command line chose: results on `out`, the log on
// `err`.
Status runCommand(const ControllerOptions& options, std::ostream& out, std::ostream& err) {
  if (options.command == Command::kFarm) return farm::runFarm(options.farm, out, err);
  // Rules are checked before anything starts or is written.
  ExtractionRules loaded;
  const StatusOr<const ExtractionRules*> chosen = chosenRules(options.rulesFile, loaded);
  if (!chosen.ok()) return chosen.status().prefixed("controller: ");
  const ExtractionRules* rules = *chosen;
  if (options.command == Command::kExtract) {
    // The report follows the items it shows; a page without items is one of
    // its anomalies.
    Status extracted = runExtract(options.jobDir, *rules, out, err);
    if (!extracted.ok() && extracted.kind() != StatusKind::kNoItems) return extracted;
    if (Status reported = runReport(options.jobDir, out); !reported.ok()) {
      if (extracted.ok()) return reported;
      extracted.addLine(reported.message());
    }
    return extracted;
  }
  if (options.command == Command::kReport) return runReport(options.jobDir, out);

  base::SignalWatch signals;
  LinkOptions linkOptions;
  linkOptions.port = options.port;
  AgentLink link(linkOptions);
  if (Status listening = link.listen(); !listening.ok()) return listening.prefixed("controller: ");
  if (signals.fd() >= 0 && options.command != Command::kServe) link.watch(signals.fd());

  JobContext job{link, out, err};
  job.wait = millisecondsOf(options.waitSeconds);
  job.timeout = millisecondsOf(options.timeoutSeconds);
  job.verbose = options.verbose;
  job.signals = &signals;
  if (options.verbose) err << "[link] listening on 127.0.0.1:" << link.port() << "\n";

  switch (options.command) {
    case Command::kLoginState:
      return runLoginState(job, options.url);
    case Command::kSearch:
    {
      SearchRequest request;
      request.url = options.url;
      request.pages = options.pages;
      request.outDir = options.outDir;
      request.resume = options.resume;
      request.force = options.force;
      request.loginCheck = options.loginCheck;
      request.loginUrl = options.loginUrl;
      request.pace.ms = options.paceMs;
      request.pace.jitterMs = options.paceJitterMs;
      request.pace.wallSlowdown = millisecondsOf(options.wallSlowdownSeconds);
      request.rules = rules;
      request.wallTimeout = millisecondsOf(options.wallTimeoutSeconds);
      request.snapshotDir = options.snapshotDir;
      request.progressEvery = millisecondsOf(options.progressSeconds);
      Status searched = runSearch(job, request);
      // The report of the job, also of one that ended early, once it has a
      // page; never of a folder the job refused.
      if (searched.kind() != StatusKind::kUsage && hasSavedPages(request.outDir)) {
        if (Status reported = runReport(request.outDir, out); !reported.ok()) {
          if (searched.ok()) return reported;
          searched.addLine(reported.message());
        }
      }
      return searched;
    }
    case Command::kServe:
      return runServe(job, 0);
    case Command::kFarm:
    case Command::kExtract:
    case Command::kReport:
      break;
  }
  return {};
}

}  // namespace
}  // namespace controller

int main(int argc, char** argv) {
  using namespace controller;
  // A write past the file-size limit fails with EFBIG instead of ending the
  // program silently: the job says so and keeps what is whole, as on a full
  // disk.
  std::signal(SIGXFSZ, SIG_IGN);
  ControllerOptions options;
  const base::cli::Outcome parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options);
  if (int code = base::cli::report(parsed, std::cout, std::cerr); code >= 0) return code;
  // From here on what the command says on stderr is its log, each line
  // after its time; so is the stdout of the commands that narrate their
  // work. Results on stdout stay bare.
  LogFile logFile;
  if (!options.logFile.empty()) {
    // Said as the command line's mistakes are, before any log line.
    if (const Status opened = logFile.open(options.logFile); !opened.ok()) {
      std::cerr << "controller: " << opened.message() << "\n";
      return exitCodeOf(opened.kind());
    }
  }
  LogStream errorLog(std::cerr, logFile.opened() ? &logFile : nullptr);
  LogStream outputLog(std::cout, logFile.opened() ? &logFile : nullptr);
  std::ostream& out = narratesOnOutput(options) ? static_cast<std::ostream&>(outputLog) : std::cout;
  // The one place where a failure becomes an exit code and its words.
  return exitWith(runCommand(options, out, errorLog), errorLog);
}
