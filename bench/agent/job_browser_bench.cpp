// job_browser_bench: what the browser of an agent costs while it does a
// search job on the simulator, beside Playwright loading and reading the same
// pages at the same pace on a browser of its own; or how many agents a
// machine holds.
//
//   job_browser_bench [--pages N] [--rounds R] [--playwright DIR [--playwright-clicks]]
//   job_browser_bench --agents 1,2,4,8 [--cpus 0,1] [--pages N]
//
// The first form runs R interleaved rounds of one job of N pages (10) by our
// controller and agent (offscreen) and, with DIR (playwright-core installed
// by hand outside the tree), the same job through Playwright: the loads the
// agent makes (the login page in a second page of the same context, its
// quick-login button clicked and that page closed; the search page the agent
// opens at start; the site's root page for the login check), then each page
// the job read, gone to by its address (from page 2 on by clicking the
// pager's next-page link, as the agent does, with --playwright-clicks) and
// its body read, each page starting when the agent's did. Playwright must
// read the listing the agent read (as many bytes, within a tenth), not the
// log-in prompt of a browser that never logged in. It prints the CPU time of
// every browser process (by kind: browser, GPU, renderers, utilities, and
// those that ended, such as the browser our agent asks for its user agent
// when none is kept) per page, from start-up to the last page, how many of
// each kind were started, and the memory of all the agent's processes
// (proportional set size, so that pages the browser's processes share count
// once). Last lines: "browser CPU per page: <ours> s, Playwright <theirs> s".
//
// The second form runs N agents with a job each at once, for each N given,
// with every process on the CPUs listed (all of them unless given), and
// prints pages per minute per agent and memory per agent. Last line:
// "agents: <N> -> <pages/min per agent>, ...".
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/temporary_folder.h"
#include "bench/support/playwright_side.h"
#include "tests/e2e/jobs/job_programs.h"
#include "tests/support/load_average.h"
#include "tests/support/process_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::jobs::ChildProcess;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string spread(const std::vector<double>& values, const char* format) {
  if (values.empty()) return "-";
  char text[128];
  std::string f = std::string(format) + " (" + format + "-" + format + ")";
  std::snprintf(text, sizeof text, f.c_str(), median(values), *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
  return text;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// CPU seconds of a process (utime, stime) and of its children it reaped
// (cutime, cstime): a renderer that ended during the job still counts, in
// the process that reaped it.
struct CpuTimes {
  double own = 0;
  double reaped = 0;
};

CpuTimes cpuTimes(pid_t pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  if (values.size() < 15) return {};
  double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {(std::stod(values[11]) + std::stod(values[12])) / ticks, (std::stod(values[13]) + std::stod(values[14])) / ticks};
}

double cpuSeconds(pid_t pid) {
  CpuTimes times = cpuTimes(pid);
  return times.own + times.reaped;
}

// Proportional set size in MB (memory shared by n processes counts 1/n in
// each).
double pssMegabytes(pid_t pid) {
  std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Pss:", 0) == 0) return std::atof(line.c_str() + 4) / 1024;
  }
  return 0;
}

// The renderer of the browser's own parts (the omnibox's popups), which our
// agent turns off.
const char* const kBrowserUi = "renderer (browser UI)";

// A browser process's kind from its command line.
std::string kindOf(pid_t pid) {
  std::string line = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(line.begin(), line.end(), '\0', ' ');
  auto value = [&](const std::string& option) {
    size_t at = line.find(option);
    if (at == std::string::npos) return std::string();
    at += option.size();
    return line.substr(at, line.find(' ', at) - at);
  };
  std::string type = value("--type=");
  if (type.empty()) return line.find("chromium") != std::string::npos ? "browser" : "other";
  if (type == "renderer" && line.find("--top-chrome-webui") != std::string::npos) return kBrowserUi;
  if (type == "utility") return "utility " + value("--utility-sub-type=");
  return type;
}

struct TreeFigures {
  std::map<std::string, double> cpuByKind;  // seconds
  std::map<std::string, int> countByKind;    // alive at the end
  std::map<std::string, int> startedByKind;  // seen during the job
  double cpu = 0;
  double pss = 0;  // MB, the root included
};

// The processes below `root` (not root itself) by kind, those that root
// started and saw end (a browser it started briefly before the one of the
// job, say), and the memory of root and all of them.
TreeFigures figuresBelow(pid_t root) {
  TreeFigures figures;
  figures.pss = pssMegabytes(root);
  if (double ended = cpuTimes(root).reaped; ended > 0) {
    figures.cpuByKind["ended (the user-agent probe)"] += ended;
    figures.countByKind["ended (the user-agent probe)"] += 1;
    figures.cpu += ended;
  }
  for (pid_t pid : test_support::descendantsOf(root)) {
    if (pid == root) continue;
    std::string kind = kindOf(pid);
    double cpu = cpuSeconds(pid);
    figures.cpuByKind[kind] += cpu;
    figures.countByKind[kind] += 1;
    figures.cpu += cpu;
    figures.pss += pssMegabytes(pid);
  }
  return figures;
}

// The processes below a root, by kind, seen while it works: every 50 ms a
// look at the process table, so that a renderer started and ended during
// the job counts too.
class ProcessCensus {
 public:
  explicit ProcessCensus(pid_t root)
      : watcher_([this, root](std::stop_token stop) {
          while (!stop.stop_requested()) {
            for (pid_t pid : test_support::descendantsOf(root)) {
              if (pid == root) continue;
              std::lock_guard<std::mutex> lock(mutex_);
              if (!kinds_.count(pid)) kinds_[pid] = kindOf(pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}

  // Processes started by kind, up to now.
  std::map<std::string, int> started() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, int> counts;
    for (const auto& [pid, kind] : kinds_) counts[kind] += 1;
    return counts;
  }

 private:
  std::mutex mutex_;
  std::map<pid_t, std::string> kinds_;  // guarded by mutex_
  std::jthread watcher_;                // last: stops before the map goes
};

struct JobRun {
  bool ok = false;
  double seconds = 0;  // from the agent's start to the last page
  int pages = 0;
  TreeFigures browser;
  std::vector<std::string> urls;
  std::vector<double> bytes;       // the body's bytes of each page
  std::vector<double> pageStarts;  // seconds after the agent's start
};

// One job of `pages` pages by our controller and agent, measured at its end.
JobRun ourJob(const std::string& origin, int pages, const std::string& folder) {
  JobRun run;
  const std::string out = folder + "/pages";
  e2e::jobs::Controller controller(0, {"--wait", "120", "--timeout", "90", "search", "--url", origin + "/search?q=123",
                                       "--pages", std::to_string(pages), "--out", out});
  if (controller.port() == 0) return run;
  auto start = Clock::now();
  auto agent = e2e::jobs::startAgent(controller.port(), origin, folder + "/profile");
  ProcessCensus census(agent->pid());
  auto code = e2e::jobs::waitWhilePeerRuns(controller.process(), *agent, e2e::jobs::kJobTimeoutMs);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.browser = figuresBelow(agent->pid());
  run.browser.startedByKind = census.started();
  if (!code || *code != 0) {
    std::fprintf(stderr, "job_browser_bench: the job ended with %d\n%s", code.value_or(-1),
                 controller.process().errors().c_str());
    return run;
  }
  std::istringstream manifest(readFile(out + "/manifest.jsonl"));
  double first = -1;
  for (std::string line; std::getline(manifest, line);) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object()) continue;
    run.urls.push_back(entry.value("url", ""));
    run.bytes.push_back(entry.value("bytes", 0.0));
    run.pages++;
    // Each page's start, relative to the first task, from the task times.
    double taskGap = entry["task_gap_ms"].is_number() ? entry["task_gap_ms"].get<double>() / 1000 : 0;
    first = first < 0 ? 0 : first + taskGap;
    run.pageStarts.push_back(first);
  }
  run.ok = run.pages == pages;
  return run;
}

// The same job through Playwright at the same pace: the loads the agent
// makes before its first page (its login window's page and quick login, its
// start page, the login check), then each page when the agent started it
// (counted from the login check's load), gone to by its address and its body
// read.
JobRun playwrightJob(const std::string& folder, const std::string& origin, const JobRun& ours, bool clicks) {
  JobRun run;
  auto start = Clock::now();
  bench::PlaywrightSide side(folder, "/usr/lib/chromium/chromium");
  if (!side.ok()) {
    std::fprintf(stderr, "job_browser_bench: Playwright did not start (%s)\n", side.error().c_str());
    return run;
  }
  ProcessCensus census(side.processId());
  for (const nlohmann::json& step : {nlohmann::json{{"op", "open"}},
                                     {{"op", "goto"}, {"url", origin + "/member/login.jhtml"}},
                                     {{"op", "click"}, {"selector", "#J_SubmitQuick"}},
                                     {{"op", "close"}},
                                     {{"op", "goto"}, {"url", origin + "/search?q=123"}},
                                     {{"op", "goto"}, {"url", origin + "/"}}}) {
    side.request(step);
    if (!side.ok()) {
      std::fprintf(stderr, "job_browser_bench: Playwright failed at %s (%s)\n", step.dump().c_str(),
                   side.error().c_str());
      return run;
    }
  }
  auto first = Clock::now();
  for (size_t i = 0; i < ours.urls.size(); ++i) {
    std::this_thread::sleep_until(first + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(ours.pageStarts[i])));
    if (clicks && i > 0) side.request({{"op", "click"}, {"selector", "a:has-text('下一页')"}});
    else side.request({{"op", "goto"}, {"url", ours.urls[i]}});
    auto body = side.request({{"op", "body"}});
    const double bytes = body.value("bytes", 0.0);
    if (!side.ok() || bytes < 0.9 * ours.bytes[i]) {
      std::fprintf(stderr, "job_browser_bench: Playwright read %.0f bytes of %s, the agent %.0f (%s)\n", bytes,
                   ours.urls[i].c_str(), ours.bytes[i], side.error().c_str());
      return run;
    }
    run.pages++;
  }
  // Up to the end of the agent's last page.
  std::this_thread::sleep_until(first + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                            ours.pageStarts.back() + (ours.pageStarts.size() > 1
                                                                          ? ours.pageStarts.back() /
                                                                                (ours.pageStarts.size() - 1)
                                                                          : 0))));
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.browser = figuresBelow(side.processId());
  run.browser.startedByKind = census.started();
  run.ok = true;
  return run;
}

void printKinds(const char* who, const std::vector<TreeFigures>& runs, int pages) {
  std::map<std::string, std::vector<double>> perKind;
  for (const TreeFigures& f : runs)
    for (const auto& [kind, cpu] : f.cpuByKind) perKind[kind].push_back(cpu / pages);
  for (const auto& [kind, values] : perKind) {
    const TreeFigures& last = runs.back();
    int alive = last.countByKind.count(kind) ? last.countByKind.at(kind) : 0;
    int started = last.startedByKind.count(kind) ? last.startedByKind.at(kind) : alive;
    std::printf("  %-10s %-40s %d started, %d at the end, CPU per page %s s\n", who, kind.c_str(), started, alive,
                spread(values, "%.3f").c_str());
  }
}

int jobRounds(int pages, int rounds, const std::string& playwrightFolder, bool clicks) {
  e2e::jobs::Simulator simulator;
  if (simulator.origin().empty()) {
    std::fprintf(stderr, "job_browser_bench: the simulator did not start\n");
    return 1;
  }
  std::vector<double> ourCpu, theirCpu, theirCpuWithoutUi, ourPss, theirPss, ourSeconds;
  std::vector<TreeFigures> ourTrees, theirTrees;
  for (int round = 0; round < rounds; ++round) {
    base::TemporaryFolder folder("job-browser-bench");
    JobRun ours = ourJob(simulator.origin(), pages, folder.path());
    if (!ours.ok) return 1;
    ourCpu.push_back(ours.browser.cpu / pages);
    ourPss.push_back(ours.browser.pss);
    ourSeconds.push_back(ours.seconds);
    ourTrees.push_back(ours.browser);
    std::printf("round %d: ours %.2f s CPU over %.1f s", round + 1, ours.browser.cpu, ours.seconds);
    if (!playwrightFolder.empty()) {
      JobRun theirs = playwrightJob(playwrightFolder, simulator.origin(), ours, clicks);
      if (!theirs.ok) return 1;
      theirCpu.push_back(theirs.browser.cpu / pages);
      auto ui = theirs.browser.cpuByKind.find(kBrowserUi);
      theirCpuWithoutUi.push_back(
          (theirs.browser.cpu - (ui == theirs.browser.cpuByKind.end() ? 0 : ui->second)) / pages);
      theirPss.push_back(theirs.browser.pss);
      theirTrees.push_back(theirs.browser);
      std::printf(", Playwright %.2f s CPU over %.1f s", theirs.browser.cpu, theirs.seconds);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("job: %d pages of the simulator, %d interleaved rounds; load average %s\n", pages, rounds,
              test_support::loadAverage().c_str());
  std::printf("by process kind (the processes of the last round, started and alive at its end):\n");
  printKinds("ours", ourTrees, pages);
  if (!theirTrees.empty()) printKinds("Playwright", theirTrees, pages);
  std::printf("job time (ours, from the agent's start): %s s\n", spread(ourSeconds, "%.1f").c_str());
  std::printf("memory, all processes (PSS): ours (agent and browser) %s MB", spread(ourPss, "%.0f").c_str());
  if (!theirPss.empty()) std::printf(", Playwright (node and browser) %s MB", spread(theirPss, "%.0f").c_str());
  std::printf("\nbrowser CPU per page: ours %s s", spread(ourCpu, "%.3f").c_str());
  if (!theirCpu.empty())
    std::printf(", Playwright %s s (without its browser-UI renderer %s s)", spread(theirCpu, "%.3f").c_str(),
                spread(theirCpuWithoutUi, "%.3f").c_str());
  std::printf("\n");
  if (!theirCpu.empty())
    std::printf("browser CPU per page: %.3f s, Playwright %.3f s\n", median(ourCpu), median(theirCpu));
  else
    std::printf("browser CPU per page: %.3f s\n", median(ourCpu));
  return 0;
}

// N agents with a job each, at once.
int density(const std::vector<int>& counts, int pages) {
  e2e::jobs::Simulator simulator;
  if (simulator.origin().empty()) {
    std::fprintf(stderr, "job_browser_bench: the simulator did not start\n");
    return 1;
  }
  std::string summary = "agents:";
  for (int count : counts) {
    std::vector<std::unique_ptr<base::TemporaryFolder>> folders;
    std::vector<std::unique_ptr<e2e::jobs::Controller>> controllers;
    std::vector<std::unique_ptr<ChildProcess>> agents;
    for (int i = 0; i < count; ++i) {
      folders.push_back(std::make_unique<base::TemporaryFolder>("job-browser-bench"));
      controllers.push_back(std::make_unique<e2e::jobs::Controller>(
          0, std::vector<std::string>{"--wait", "300", "--timeout", "300", "search", "--url",
                                      simulator.origin() + "/search?q=" + std::to_string(100 + i), "--pages",
                                      std::to_string(pages), "--out", folders.back()->path() + "/pages"}));
      if (controllers.back()->port() == 0) return 1;
    }
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
      agents.push_back(e2e::jobs::startAgent(controllers[i]->port(), simulator.origin(), folders[i]->path() + "/profile"));
    std::vector<double> rates, memory;
    // Memory while all run: half-way through the job.
    std::this_thread::sleep_for(std::chrono::seconds(pages));
    for (auto& agent : agents) memory.push_back(figuresBelow(agent->pid()).pss);
    for (int i = 0; i < count; ++i) {
      auto code = e2e::jobs::waitWhilePeerRuns(controllers[i]->process(), *agents[i], 600000);
      if (!code || *code != 0) {
        std::fprintf(stderr, "job_browser_bench: a job of %d ended with %d\n", count, code.value_or(-1));
        return 1;
      }
      // Pages per minute from the agent's start to this job's end.
      double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      rates.push_back(pages * 60.0 / seconds);
    }
    double total = 0;
    for (double m : memory) total += m;
    std::printf("%d agent(s) at once: pages/min per agent %s, memory per agent %s MB (all %.0f MB); load %s\n", count,
                spread(rates, "%.1f").c_str(), spread(memory, "%.0f").c_str(), total,
                test_support::loadAverage().c_str());
    std::fflush(stdout);
    char part[64];
    std::snprintf(part, sizeof part, " %d -> %.1f,", count, median(rates));
    summary += part;
  }
  summary.pop_back();
  std::printf("%s\n", summary.c_str());
  return 0;
}

std::vector<int> numberList(const std::string& text) {
  std::vector<int> list;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ',');) {
    int value = std::atoi(part.c_str());
    if (value < 0) return {};
    list.push_back(value);
  }
  return list;
}

int usage(const char* problem) {
  std::FILE* out = problem ? stderr : stdout;
  if (problem) std::fprintf(out, "job_browser_bench: %s\n", problem);
  std::fprintf(out, "usage: job_browser_bench [--pages N] [--rounds R] [--playwright DIR [--playwright-clicks]]\n"
                    "       job_browser_bench --agents 1,2,4,8 [--cpus 0,1] [--pages N]\n"
                    "  --pages N         pages of each job (10)\n"
                    "  --rounds R        interleaved rounds (3)\n"
                    "  --playwright DIR  also Playwright (DIR/node_modules/playwright-core, installed by hand\n"
                    "                    outside the tree) doing the same job at the same pace\n"
                    "  --playwright-clicks\n"
                    "                    Playwright reaches pages 2..N by clicking the pager's \"下一页\"\n"
                    "                    link, as the agent does, instead of going to each address\n"
                    "  --agents LIST     agents at once, for each number listed, instead\n"
                    "  --cpus LIST       the CPUs every process runs on (all unless given)\n");
  return problem ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int pages = 10, rounds = 3;
  std::string playwrightFolder;
  bool clicks = false;
  std::vector<int> agents, cpus;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help") return usage(nullptr);
    if (option == "--playwright-clicks") {
      clicks = true;
      continue;
    }
    if (i + 1 >= argc) return usage("an option needs a value");
    std::string value = argv[++i];
    if (option == "--pages") pages = std::atoi(value.c_str());
    else if (option == "--rounds") rounds = std::atoi(value.c_str());
    else if (option == "--playwright") playwrightFolder = value;
    else if (option == "--agents") agents = numberList(value);
    else if (option == "--cpus") cpus = numberList(value);
    else return usage("unknown option");
  }
  if (pages < 2 || rounds < 1) return usage("--pages needs 2 or more, --rounds 1 or more");
  if (!cpus.empty()) {
    // Inherited by every program started from here.
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return usage("those CPUs cannot be used");
  }
  if (!agents.empty()) return density(agents, pages);
  return jobRounds(pages, rounds, playwrightFolder, clicks);
}
