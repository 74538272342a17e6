#include "controller/jobs/search_job.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "base/codepage.h"
#include "base/url_form.h"
#include "controller/items/item_extractor.h"
#include "controller/items/items_writer.h"
#include "controller/files/folder_lock.h"
#include "controller/files/job_folder.h"
#include "controller/files/job_record.h"
#include "controller/jobs/job_end.h"
#include "controller/jobs/login_state_job.h"
#include "controller/jobs/page_reader.h"
#include "controller/jobs/search_progress.h"
#include "controller/files/page_store.h"
#include "controller/files/saved_job.h"
#include "controller/items/url_text.h"

namespace controller {
namespace {

// "1 page", "4 pages".
std::string counted(int count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the job starts: page 1 at the search URL, or after the pages an
// earlier run saved.
struct StartingPoint {
  int page = 1;
  std::string url;  // GB18030, task-safe
  uint64_t manifestBytes = 0;  // resume: the whole lines to keep
  std::vector<SavedPage> saved;  // resume: the pages kept
  bool clear = false;          // the files of an earlier job are to go
  bool madeFolder = false;     // --out did not exist before this run
  FolderLock lock;             // held while the job writes in --out
};

// A new job that ends before its manifest holds a line (no page came, or the
// login check failed) leaves no files behind, nor the folder it made: the
// folder is as it was, and the same command can run again. A resumed job
// keeps its manifest whatever happens.
class EmptyRunCleanup {
 public:
  EmptyRunCleanup(const SearchRequest& request, const StartingPoint& start)
      : directory_(request.outDir), active_(!request.resume), madeFolder_(start.madeFolder) {}
  EmptyRunCleanup(const EmptyRunCleanup&) = delete;
  EmptyRunCleanup& operator=(const EmptyRunCleanup&) = delete;
  ~EmptyRunCleanup() {
    if (!active_) return;
    namespace fs = std::filesystem;
    const fs::path folder(directory_);
    std::error_code ec;
    const uintmax_t manifest = fs::file_size(folder / "manifest.jsonl", ec);
    if (!ec && manifest > 0) return;
    // Without a page, items.jsonl is empty and the CSV files a header alone.
    for (const char* name : {"manifest.jsonl", "job.json", "items.jsonl", "items.csv", "items-plain.csv"})
      fs::remove(folder / name, ec);
    if (madeFolder_) fs::remove(folder, ec);  // only when empty
  }

 private:
  std::string directory_;
  bool active_;
  bool madeFolder_;
};

// The job files of an earlier run, an empty manifest (of a run stopped
// before its first page) left out.
std::vector<std::string> earlierJobFiles(const std::string& directory) {
  std::vector<std::string> names = jobFiles(directory);
  std::error_code ec;
  if (std::filesystem::file_size(std::filesystem::path(directory) / "manifest.jsonl", ec) == 0 && !ec) {
    names.erase(std::remove(names.begin(), names.end(), "manifest.jsonl"), names.end());
  }
  return names;
}

// Checks the folder against the request, before anything is asked of the
// agent.
Status checkFolder(JobContext& job, const SearchRequest& request, StartingPoint& start) {
  start.url = base::utf8ToAnsi(request.url);
  // Made now so that a folder that cannot be made is told at once.
  std::error_code ec;
  start.madeFolder = !std::filesystem::exists(request.outDir, ec);
  std::filesystem::create_directories(request.outDir, ec);
  if (ec || !std::filesystem::is_directory(request.outDir, ec)) {
    return Status::outputError("cannot create the directory " + request.outDir + (ec ? ": " + ec.message() : ""));
  }
  // Before anything in it is read or removed: the files of a job running
  // there now are no earlier job's.
  StatusOr<FolderLock> locked = FolderLock::take(request.outDir);
  if (!locked.ok()) return locked.status();
  start.lock = std::move(locked).value();
  const std::vector<std::string> earlier = earlierJobFiles(request.outDir);
  if (request.resume) {
    const std::filesystem::path manifest = std::filesystem::path(request.outDir) / "manifest.jsonl";
    const bool there = std::filesystem::exists(manifest, ec);
    if (ec) return Status::outputError("cannot read " + manifest.string() + ": " + ec.message());
    if (!there) {
      return Status::usage("nothing to resume in " + request.outDir +
                           ": it holds no manifest.jsonl (start the job without --resume)");
    }
    StatusOr<SavedJob> read = readSavedJob(request.outDir);
    if (!read.ok()) return read.status().prefixed("cannot resume the job in " + request.outDir + ": ");
    const SavedJob& saved = *read;
    if (!saved.pages.empty() && !base::sameUrl(saved.pages.front().url, request.url)) {
      return Status::usage("cannot resume the job in " + request.outDir + ": it searched " + saved.pages.front().url +
                           ", not " + request.url);
    }
    if (saved.droppedPartialLine) job.err << "warning: left out the last manifest line, cut short by an earlier stop\n";
    start.manifestBytes = saved.manifestBytes;
    start.saved = saved.pages;
    if (!saved.pages.empty()) {
      const SavedPage& last = saved.pages.back();
      const std::string html = base::utf8ToAnsi(fileText(request.outDir + "/" + last.file));
      start.page = last.page + 1;
      start.url = nextPageUrl(html, base::utf8ToAnsi(last.url));
    }
    return {};
  }
  if (!earlier.empty()) {
    if (!request.force) {
      return Status::usage(request.outDir + " holds the files of an earlier job (" + describeFiles(earlier) +
                           "): give --resume to go on with it or --force to replace its files");
    }
    start.clear = true;
  }
  return {};
}

// Opens the store as checkFolder planned.
Status openStore(const SearchRequest& request, const StartingPoint& start, PageStore& store) {
  if (request.resume) return store.reopen(request.outDir, start.manifestBytes);
  if (start.clear) {
    if (Status removed = removeJobFiles(request.outDir); !removed.ok()) return removed;
  }
  return store.open(request.outDir);
}

// Asks whether the agent's browser is logged in.
Status checkLogin(JobContext& job, const SearchRequest& request) {
  const std::string url = request.loginUrl.empty() ? resolveHref(request.url, "/") : request.loginUrl;
  std::string nickname;
  switch (askLoginState(job, url, nickname)) {
    case LoginOutcome::kLoggedIn:
      job.out << "logged in" << (nickname.empty() ? std::string() : " as " + printable(nickname)) << "\n"
              << std::flush;
      return {};
    case LoginOutcome::kNotLoggedIn:
      return {StatusKind::kLoggedOut, "the agent's browser is not logged in: log in in the agent's login window"};
    case LoginOutcome::kNoAnswer:
      return {StatusKind::kTimeLimit, "login check: no answer within " + secondsText(job.timeout) + " s (" + url +
                                          " showed neither \"退出\" nor \"亲，请登录\"; name another page with "
                                          "--login-url, or give --no-login-check)"};
    case LoginOutcome::kInterrupted:
      return {StatusKind::kInterrupted, "interrupted"};
    case LoginOutcome::kAgentGone:
      return {StatusKind::kAgentGone, "login check: the agent closed its connection and did not come back"};
  }
  return Status::failure("login check: ended without an outcome");
}

// The items of the pages a resumed job keeps, extracted again from their
// files, so that items.jsonl holds those pages exactly and the ids seen on
// them count for the pages to come.
Status restoreItems(const SearchRequest& request, const StartingPoint& start, ItemsWriter& items) {
  for (const SavedPage& saved : start.saved) {
    StatusOr<PageItemCounts> added = items.addPage(saved.page, fileText(request.outDir + "/" + saved.file), saved.url);
    if (!added.ok()) return added.status();
  }
  return {};
}

// A page taken, saved with its items once the next task is on its way.
struct TakenPage {
  StoredPage stored;
  std::string html;  // GB18030, as the agent sent it
};

// A verification page that stands in the way of page `page`, since `since`.
struct StandingWall {
  int page = 0;
  Clock::time_point since;
};

// The search's side of the page road: the link of the job, and the job's
// folder for what is not the page asked for.
class SearchWait : public AnswerWait {
 public:
  SearchWait(JobContext& job, SearchProgress& progress, const std::optional<StandingWall>& wall,
             std::chrono::milliseconds wallTimeout)
      : job_(job), progress_(progress), wall_(wall), wallTimeout_(wallTimeout) {}

  void send(const std::string& task) override {
    job_.link.send(task);
    // On the wire now when the link's gap allows, so the agent starts while
    // the work runs.
    job_.link.flush();
  }

  WaitEnd next(Clock::time_point deadline, AgentMessage& answer) override {
    // While a verification page stands, the wait may last minutes: a
    // progress line tells each interval what the job waits for.
    for (;;) {
      const Clock::time_point until = wall_ ? std::min(deadline, progress_.due()) : deadline;
      outcome_ = nextAnswer(job_, until, answer);
      if (outcome_ != AnswerOutcome::kTimeout || until == deadline || !wall_) break;
      if (std::optional<std::string> line =
              progress_.verificationWait(wall_->page - 1, wall_->since, wallTimeout_, Clock::now())) {
        job_.out << *line << "\n" << std::flush;
      }
    }
    switch (outcome_) {
      case AnswerOutcome::kAnswer:
        if (job_.verbose && answer.kind != AgentMessageKind::kPage && answer.kind != AgentMessageKind::kLoggedOut)
          job_.err << "[link] ignored a " << kindName(answer.kind) << " answer\n";
        return WaitEnd::kAnswer;
      case AnswerOutcome::kTimeout:
        return WaitEnd::kDeadline;
      case AnswerOutcome::kInterrupted:
      case AnswerOutcome::kAgentGone:
        return WaitEnd::kEnded;
    }
    return WaitEnd::kEnded;
  }

  // Why the last wait ended.
  AnswerOutcome outcome() const { return outcome_; }

 private:
  JobContext& job_;
  SearchProgress& progress_;
  const std::optional<StandingWall>& wall_;
  std::chrono::milliseconds wallTimeout_;
  AnswerOutcome outcome_ = AnswerOutcome::kAnswer;
};

class FolderKeeper : public PageKeeper {
 public:
  FolderKeeper(JobContext& job, PageStore& store, std::string snapshotPath, SearchProgress& progress,
               std::optional<StandingWall>& wall)
      : job_(job), store_(store), snapshotPath_(std::move(snapshotPath)), progress_(progress), wall_(wall) {}

  bool keepOther(int asked, const std::string& url, const AgentMessage& answer, long long elapsedMs,
                 const std::string& mark) override {
    StoredPage stored;
    stored.page = asked;
    stored.bytes = answer.declaredLength;
    stored.url = url;
    stored.elapsedMs = elapsedMs;
    stored.currentMark = mark;
    StatusOr<std::string> saved = store_.saveExtra(stored, answer.text);
    if (!saved.ok()) {
      failure_ = saved.status();
      return false;
    }
    const std::string& path = *saved;
    job_.err << "warning: page " << asked << ": ignored an answer showing "
             << (mark.empty() ? std::string("no page number") : "page " + printable(mark, 20)) << " ("
             << answer.declaredLength << " bytes, kept as " << path << ")\n";
    return true;
  }

  bool keepVerification(const PageTask& task, const AgentMessage& answer, long long elapsedMs) override {
    wall_ = StandingWall{task.page, Clock::now()};
    progress_.verificationSeen(wall_->since);
    job_.err << "warning: page " << task.page << " shows a verification page: solve it in the agent's window"
             << (snapshotPath_.empty() ? std::string(" (without a display: start the agent with --snapshots DIR "
                                                     "and look at DIR/main.png)")
                                       : " (it shows in " + snapshotPath_ + ")")
             << "\n"
             << std::flush;
    StoredPage stored;
    stored.page = task.page;
    stored.bytes = answer.declaredLength;
    stored.url = task.url;
    stored.elapsedMs = elapsedMs;
    StatusOr<std::string> saved = store_.saveVerification(stored, answer.text);
    if (!saved.ok()) {
      failure_ = saved.status();
      return false;
    }
    const std::string& path = *saved;
    if (job_.verbose) job_.err << "[job] the verification page is kept as " << path << "\n";
    return true;
  }

  // Why the last page could not be kept.
  const Status& failure() const { return failure_; }

 private:
  JobContext& job_;
  PageStore& store_;
  std::string snapshotPath_;
  SearchProgress& progress_;
  std::optional<StandingWall>& wall_;
  Status failure_;
};

// Why a page was not read.
Status pageFailure(const PageReading& reading, const SearchWait& wait, const FolderKeeper& keeper,
                   const PageTask& task) {
  const std::string page = "page " + std::to_string(task.page);
  switch (reading.end) {
    case PageEnd::kNoAnswer:
      return {StatusKind::kTimeLimit, page + ": no answer showing " + page + " within " + secondsText(task.timeout) +
                                          " s (the page may never finish loading, or the agent shows another page)"};
    case PageEnd::kVerificationUnsolved:
      return {StatusKind::kVerification, page + ": the verification page was not solved within " +
                                             secondsText(task.wallTimeout) + " s (--wall-timeout)"};
    case PageEnd::kLoggedOut:
      return {StatusKind::kLoggedOut,
              page + ": logged out — the marketplace session has ended (the agent answered A0020$9$ and exits)"};
    case PageEnd::kKeepFailed:
      return keeper.failure().ok() ? Status(StatusKind::kOutputError, "") : keeper.failure();
    case PageEnd::kEnded:
      if (wait.outcome() == AnswerOutcome::kInterrupted) return {StatusKind::kInterrupted, "interrupted at " + page};
      return {StatusKind::kAgentGone, page + ": the agent closed its connection and did not come back"};
    case PageEnd::kPage:
    case PageEnd::kEndOfListing:
      break;
  }
  return {};
}

}  // namespace

Status runSearch(JobContext& job, const SearchRequest& request) {
  const ExtractionRules& rules = request.rules ? *request.rules : builtInRules();
  StartingPoint start;
  Status status = checkFolder(job, request, start);
  if (!status.ok()) {
    // A folder made only to be refused goes again.
    std::error_code ignored;
    if (start.madeFolder) std::filesystem::remove(request.outDir, ignored);
    return status;
  }
  const EmptyRunCleanup cleanup(request, start);
  if (!start.saved.empty() && start.saved.back().endOfListing) {
    job.out << "all pages of the listing are saved in " << request.outDir << " already ("
            << listingEndText(start.saved.back().page) << ")\n";
    return {};
  }
  if (start.page > request.pages) {
    job.out << "all " << request.pages << " page(s) are saved in " << request.outDir << " already\n";
    return {};
  }
  if (status = waitForAgent(job); !status.ok()) return status;
  if (request.loginCheck && !(status = checkLogin(job, request)).ok()) return status;
  PageStore store;
  if (status = openStore(request, start, store); !status.ok()) return status;
  // What was asked for, kept beside the manifest; its end is written below.
  JobRecord asked;
  asked.pagesAsked = request.pages;
  asked.url = request.url;
  if (status = writeJobRecord(request.outDir, asked); !status.ok()) return status;
  ItemsWriter items(rules, request.outDir, ItemsWriter::Mode::kAsPagesArrive);
  if (status = items.start(); !status.ok()) return status;
  if (status = restoreItems(request, start, items); !status.ok()) return status;
  const int itemsKept = items.itemCount();  // of the pages an earlier run saved

  int pagesWithoutItems = 0;
  std::optional<SearchProgress> progress;  // from the first page task
  std::optional<StandingWall> wall;       // while a verification page stands
  std::optional<TakenPage> taken;
  std::optional<int> pagerEnd;  // a page taken that the pager's count shows is the listing's last
  Status saveFault;  // why the page taken last could not be saved
  // Extracts the items of the page taken last and saves it; false when it
  // could not be written (the reason in saveFault).
  auto saveTaken = [&]() -> bool {
    TakenPage page = *std::move(taken);
    taken.reset();
    // The items are written once the page and its manifest line are: a
    // page that cannot be saved leaves no items behind.
    const ItemsWriter::PageItems found =
        items.extractPage(page.stored.page, base::ansiToUtf8(page.html),
                          base::browserFormUrl(base::ansiToUtf8(page.stored.url)));
    const PageItemCounts& counts = found.counts;
    page.stored.items = counts;
    if (page.stored.page < request.pages && counts.totalPages && *counts.totalPages > 0 &&
        page.stored.page >= *counts.totalPages) {
      pagerEnd = page.stored.page;
      page.stored.endOfListing = true;
    }
    StatusOr<std::string> saved = store.savePage(page.stored, page.html);
    saveFault = saved.ok() ? items.writePage(found) : saved.status();
    if (!saveFault.ok()) return false;
    const std::string& path = *saved;
    job.out << "page " << page.stored.page << "/" << request.pages << ": " << page.stored.bytes << " bytes in "
            << page.stored.elapsedMs << " ms -> " << path << ", " << counts.items << " item(s)";
    if (counts.duplicates > 0) job.out << " (" << counts.duplicates << " seen before)";
    job.out << "\n";
    if (std::optional<std::string> line = progress->pageSaved(page.stored.page, Clock::now())) job.out << *line << "\n";
    job.out << std::flush;
    if (counts.items == 0) {
      ++pagesWithoutItems;
      job.err << "warning: page " << page.stored.page << ": no items found with the rules in " << rules.source << "\n"
              << std::flush;
    }
    return true;
  };

  // Items tell a listing from the site's verification page, which holds none.
  ItemExtractor extractor(rules);
  auto countItems = [&](const std::string& html) {
    return static_cast<int>(extractor.extract(html, base::ansiToUtf8(request.url)).items.size());
  };
  AccountPace pace(request.pace);
  long long lastAnswerMs = 0;
  std::string url = start.url;
  std::optional<Clock::time_point> previousTask;
  const Clock::time_point jobStart = Clock::now();
  progress.emplace(request.pages, start.page, request.progressEvery, jobStart);
  SearchWait wait(job, *progress, wall, request.wallTimeout);
  FolderKeeper keeper(job, store, request.snapshotDir.empty() ? "" : request.snapshotDir + "/main.png", *progress, wall);
  int lastPage = start.page - 1;  // the last page taken
  std::optional<int> listingEnd;  // the listing's last page, when it has fewer than asked
  for (int page = start.page; page <= request.pages && status.ok() && !listingEnd; ++page) {
    PageTask task;
    task.page = page;
    task.url = url;
    task.timeout = job.timeout;
    task.countItems = countItems;
    task.wallTimeout = request.wallTimeout;
    if (previousTask) task.notBefore = pace.notBefore(*previousTask, lastAnswerMs);
    // The page before is saved while the agent reads this one; its pager's
    // count, read with its items, may show it was the last.
    if (taken) {
      task.whileAgentWorks = saveTaken;
      task.listingEnded = [&, before = page - 1] { return pagerEnd && *pagerEnd == before; };
    }
    PageReading reading = readPage(wait, keeper, task);
    wall.reset();
    if (pace.count(reading)) {
      job.err << "warning: page " << page << ": the verification page slows the pace " << request.pace.wallFactor
              << " times for " << secondsText(request.pace.wallSlowdown) << " s (--wall-slowdown)\n"
              << std::flush;
    }
    if (reading.end == PageEnd::kEndOfListing) {
      job.link.dropPending();
      listingEnd = page - 1;
      break;
    }
    if (reading.end != PageEnd::kPage) {
      status = pageFailure(reading, wait, keeper, task);
      const int saved = page - 1;
      if (status.kind() != StatusKind::kOutputError) {
        // A resumed job tells this run's share apart from the job's whole.
        const std::string share = start.saved.empty() ? std::to_string(saved) + " page(s)"
                                                      : "this run: " + counted(page - start.page, "page") +
                                                            "; the job: " + std::to_string(saved) + " of " +
                                                            counted(request.pages, "page");
        status.addLine(share + " saved in " + request.outDir +
                       (saved > 0 ? "; --resume goes on from page " + std::to_string(page) : std::string()));
      }
      // The page before, saved while the agent worked, may have failed too.
      if (!saveFault.ok()) status = Status(status.kind(), saveFault.message()).addLine(status.message());
      break;
    }
    TakenPage next;
    next.stored.page = page;
    next.stored.bytes = reading.declaredLength;
    next.stored.url = url;
    next.stored.elapsedMs = reading.elapsedMs;
    lastAnswerMs = reading.verificationSeen ? 0 : reading.elapsedMs;  // a wall's wait is no answer time
    // The page shows k, so its task has gone out: the link's last write.
    next.stored.taskTime = utcTimestamp(job.lastTaskSentWall);
    if (previousTask) {
      next.stored.taskGapMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(job.lastTaskSent - *previousTask).count();
    }
    previousTask = job.lastTaskSent;
    lastPage = page;
    // A page without a "下一页" link ends the listing before its items are
    // read; its manifest line says so.
    if (page < request.pages && lastPageOfListing(reading.html, page, std::nullopt)) {
      listingEnd = page;
      next.stored.endOfListing = true;
    }
    // The next task names the page the agent's click leads to, so its
    // refresh fallback opens the right page too.
    url = nextPageUrl(reading.html, url);
    next.html = std::move(reading.html);
    taken = std::move(next);
  }
  if (taken && !saveTaken()) status = Status(StatusKind::kOutputError, status.message()).addLine(saveFault.message());
  // The items gathered so far are kept whatever ended the job.
  if (Status finished = items.finish(); !finished.ok()) {
    if (status.ok()) status = finished;
    else status.addLine(finished.message());
  }
  if (Status recorded = writeJobRecord(request.outDir, endedJobRecord(request, status.kind(), lastPage, listingEnd));
      !recorded.ok()) {
    if (status.ok()) status = recorded;
    else status.addLine(recorded.message());
  }
  if (status.ok() && listingEnd) job.out << listingEndText(*listingEnd) << "\n";
  if (status.ok()) {
    const int pagesNow = lastPage - start.page + 1;
    job.out << "saved " << pagesNow << " page(s) in " << request.outDir << " in " << millisecondsSince(jobStart)
            << " ms (manifest: " << request.outDir << "/manifest.jsonl)";
    // A resumed job tells this run's share apart from the job's whole.
    if (!start.saved.empty()) {
      job.out << "; this run: " << counted(pagesNow, "page") << ", " << counted(items.itemCount() - itemsKept, "item")
              << "; the job: " << lastPage << " of " << counted(request.pages, "page") << ", "
              << counted(items.itemCount(), "item") << " in ";
    } else {
      job.out << ", " << items.itemCount() << " item(s) in ";
    }
    job.out << items.jsonlPath() << " and " << items.csvPath() << "\n";
  }
  job.out << "walls: " << wallTallyText(pace.tally()) << "\n";
  if (pagesWithoutItems > 0) {
    const std::string advice = std::to_string(pagesWithoutItems) + " page(s) without items: check the rules in " +
                               rules.source + " against the saved pages, then run 'controller extract --rules FILE " +
                               request.outDir + "'";
    if (status.ok()) status = Status(StatusKind::kNoItems, advice);
    else status.addLine(advice);
  }
  return status;
}

}  // namespace controller
