// The controller program itself: help, usage errors, a port in use, an agent
// that never comes, and a clean stop on SIGINT.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "base/codepage.h"
#include "controller/link/agent_link.h"
#include "tests/support/child_process.h"
#include "tests/support/file_reading.h"
#include "tests/support/log_lines.h"
#include "fake_agent.h"

namespace controller {
namespace {

using test_support::ChildProcess;
using test_support::readFile;
using test_support::withoutLogTimes;
using controller::testing::FakeAction;
using controller::testing::FakeAgent;
using controller::testing::pageAnswer;
using controller::testing::sendAfter;

// The port a `--verbose` controller listens on, from its log; 0 if unseen.
int listeningPort(ChildProcess& child) {
  static const std::string kListening = "[link] listening on 127.0.0.1:";
  if (!child.waitForErrors(kListening) || !child.waitForErrors("\n")) return 0;
  const std::string log = child.errors();
  return std::atoi(log.c_str() + log.find(kListening) + kListening.size());
}

TEST(ControllerProgram, HelpListsTheCommandsAndExitCodes) {
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--help"});
  ASSERT_EQ(child.wait(), 0);
  EXPECT_NE(child.output().find("controller [options] search --url URL --pages N --out DIR"), std::string::npos);
  EXPECT_NE(child.output().find("  3    the agent never connected within --wait"), std::string::npos);
  for (const char* option : {"--resume", "--force", "--pace MS[:JITTER]", "--no-login-check", "--login-url URL"})
    EXPECT_NE(child.output().find("\n  " + std::string(option)), std::string::npos) << option;
  EXPECT_NE(child.output().find("  8    a listing page yielded no items with the rules"), std::string::npos);
  EXPECT_NE(child.output().find("controller extract [--rules FILE] DIR"), std::string::npos);
}

TEST(ControllerProgram, UsageErrorsExitWithTwo) {
  ChildProcess child(CONTROLLER_EXECUTABLE, {"search", "--url", "http://h/"});
  EXPECT_EQ(child.wait(), 2);
  EXPECT_EQ(child.errors(), "controller: search needs --url, --pages and --out\nTry 'controller --help'.\n");
}

// A rules file with a fault stops the controller before it listens or
// writes anything.
TEST(ControllerProgram, ABadRulesFileIsRefusedBeforeAnythingStarts) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("controller-rules-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string rules = (dir / "site.json").string();
  std::ofstream(rules) << R"({"item": "div.item", "fields": {"price": ".pr[ice"}})";
  const std::string out = (dir / "pages").string();
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--port", "0", "--verbose", "search", "--url", "http://h/s", "--pages",
                                             "1", "--out", out, "--rules", rules});
  EXPECT_EQ(child.wait(), 2);
  EXPECT_EQ(withoutLogTimes(child.errors()), "error: controller: rules " + rules +
                             ": field \"price\": the selector \".pr[ice\" is not usable: '[' is not closed\n");
  EXPECT_FALSE(std::filesystem::exists(out));

  ChildProcess extract(CONTROLLER_EXECUTABLE, {"extract", "--rules", (dir / "missing.json").string(), out});
  EXPECT_EQ(extract.wait(), 2);
  EXPECT_EQ(withoutLogTimes(extract.errors()), "error: controller: rules " + (dir / "missing.json").string() + ": no such file\n");
  std::filesystem::remove_all(dir);
}

// What a command says on stderr once it runs is its log: each line after
// the local time, also appended to --log-file. A log file that cannot be
// opened is a mistake of the command line.
TEST(ControllerProgram, LogLinesStartWithTheLocalTimeAndGoToTheLogFileToo) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("controller-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string log = (dir / "controller.log").string();
  std::ofstream(log) << "a line of an earlier run\n";
  const std::string missing = (dir / "nowhere").string();
  ChildProcess extract(CONTROLLER_EXECUTABLE, ChildProcess::Options{{"--log-file", log, "extract", missing},
                                                                     {{"TZ", "Asia/Shanghai"}}, {}});
  EXPECT_EQ(extract.wait(), 7);
  EXPECT_EQ(withoutLogTimes(extract.errors()),
            "error: cannot read " + missing + "/manifest.jsonl (not the folder of a search job?)\n");
  EXPECT_EQ(extract.errors().substr(23, 7), "+08:00 ") << extract.errors();
  EXPECT_EQ(readFile(log), "a line of an earlier run\n" + extract.errors());

  const std::string unusable = (dir / "no" / "such" / "run.log").string();
  ChildProcess refused(CONTROLLER_EXECUTABLE, {"--log-file", unusable, "extract", missing});
  EXPECT_EQ(refused.wait(), 2);
  EXPECT_EQ(refused.errors(), "controller: cannot open the log file " + unusable + ": No such file or directory\n");
  std::filesystem::remove_all(dir);
}

// A search's stdout tells its pages as they come, and a progress line every
// --progress seconds: log lines too, each with its time and in --log-file
// beside those of stderr. (Pages go out a second apart, the link's gap: the
// first page is saved past the first half second.)
TEST(ControllerProgram, ASearchLogsItsPagesAndItsProgress) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("controller-progress-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string log = (dir / "search.log").string();
  ChildProcess job(CONTROLLER_EXECUTABLE, {"--port", "0", "--verbose", "--log-file", log, "search", "--no-login-check",
                                           "--url", "http://127.0.0.1:9/search?q=1", "--pages", "4", "--out",
                                           (dir / "pages").string(), "--progress", "0.5"});
  const int port = listeningPort(job);
  ASSERT_NE(port, 0) << job.errors();
  FakeAgent agent(static_cast<uint16_t>(port), [](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    return {sendAfter(20, pageAnswer("<div class=\"item\" data-id=\"i" + fields[2] + "\"></div><span class=\"current\">" +
                                     fields[2] + "</span><a href=\"?q=1&amp;p=" + fields[2] + "\">" + base::ansi("下一页") +
                                     "</a>"))};
  });
  agent.start();
  EXPECT_EQ(job.wait(30000), 0) << job.errors();
  agent.stop();
  const std::string output = withoutLogTimes(job.output());
  EXPECT_EQ(output.find("[no time]"), std::string::npos) << job.output();
  EXPECT_EQ(withoutLogTimes(job.errors()).find("[no time]"), std::string::npos) << job.errors();
  EXPECT_NE(output.find("\npage 4/4: "), std::string::npos) << output;
  EXPECT_TRUE(std::regex_search(output, std::regex(R"(\nprogress: [123] of 4 pages, \d+\.\d pages/min, about \d+ s left\n)")))
      << output;
  // The log file holds every line of both streams.
  const std::string logged = readFile(log);
  size_t lines = 0;
  for (const std::string& stream : {job.output(), job.errors()}) {
    for (size_t start = 0, end; (end = stream.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
      EXPECT_NE(logged.find(stream.substr(start, end - start + 1)), std::string::npos) << stream.substr(start, end - start);
  }
  EXPECT_EQ(static_cast<size_t>(std::count(logged.begin(), logged.end(), '\n')), lines);
  std::filesystem::remove_all(dir);
}

TEST(ControllerProgram, APortInUseIsReported) {
  LinkOptions options;
  options.port = 0;
  AgentLink other(options);
  ASSERT_TRUE(other.listen().ok());
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--port", std::to_string(other.port()), "serve"});
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(withoutLogTimes(child.errors()), "error: controller: cannot listen on 127.0.0.1:" + std::to_string(other.port()) +
                             ": Address already in use\n");
}

TEST(ControllerProgram, NoAgentWithinTheWait) {
  ChildProcess child(CONTROLLER_EXECUTABLE, {"--port", "0", "--wait", "0.3", "login-state", "--url",
                                             "https://www.taobao.com/"});
  EXPECT_EQ(child.wait(), 3);
  EXPECT_EQ(withoutLogTimes(child.errors()), "error: waited 0.3 s for the agent; it never connected — start the controller before the agent\n");
}

// A new job that ends before its first page (here: no answer within
// --timeout) leaves no files, and no folder when it made it; in a folder of
// the user's, their own files alone stay.
TEST(ControllerProgram, AJobEndingBeforeItsFirstPageLeavesNoFiles) {
  const std::filesystem::path base =
      std::filesystem::path(::testing::TempDir()) / ("controller-empty-" + std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "kept");
  std::ofstream(base / "kept" / "notes.txt") << "mine";
  for (const std::filesystem::path& out : {base / "made", base / "kept"}) {
    SCOPED_TRACE(out.string());
    ChildProcess job(CONTROLLER_EXECUTABLE, {"--port", "0", "--verbose", "--timeout", "0.3", "search",
                                             "--no-login-check", "--url", "http://127.0.0.1:9/search?q=1", "--pages",
                                             "2", "--out", out.string()});
    const int port = listeningPort(job);
    ASSERT_NE(port, 0) << job.errors();
    FakeAgent agent(static_cast<uint16_t>(port), [](const std::vector<std::string>&) -> std::vector<FakeAction> {
      return {};  // never answers
    });
    agent.start();
    EXPECT_EQ(job.wait(30000), 5) << job.errors();
    agent.stop();
  }
  EXPECT_FALSE(std::filesystem::exists(base / "made"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(base / "kept")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
  std::filesystem::remove_all(base);
}

// A folder another job writes in now (here: the test holds its lock) is
// refused at once by a job that would write there too, before it reads or
// removes anything; the files in it stay as they are, even with --force.
TEST(ControllerProgram, AFolderInUseByAnotherJobIsRefusedAndLeftAlone) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("controller-busy-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string manifest = R"({"page":1,"bytes":3,"file":"page-001.html"})" "\n";
  std::ofstream(dir / "manifest.jsonl") << manifest;
  std::ofstream(dir / "page-001.html") << "<p>";
  const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"--port", "0", "--wait", "30", "search", "--no-login-check", "--url", "http://127.0.0.1:9/search?q=1",
       "--pages", "2", "--out", dir.string(), "--force"},
      {"extract", dir.string()},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    ChildProcess job(CONTROLLER_EXECUTABLE, command);
    EXPECT_EQ(job.wait(20000), 2) << job.errors();
    EXPECT_NE(job.errors().find(dir.string() + " is in use by another job running now"), std::string::npos)
        << job.errors();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"manifest.jsonl", "page-001.html"}));
    std::ifstream in(dir / "manifest.jsonl");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), manifest);
  }
  ::close(held);
  std::filesystem::remove_all(dir);
}

// serve ends at the end of its input: the lines queued before the agent
// came still go out, and their answers are waited for (up to --timeout).
TEST(ControllerProgram, ServeEndsAtTheEndOfItsInput) {
  struct Case {
    const char* name;
    bool answers;
    const char* errors;
  };
  for (const Case& c : {Case{"answered", true, ""},
                        Case{"unanswered", false, "warning: no answer to 2 message(s) within 0.5 s; input ended\n"}}) {
    SCOPED_TRACE(c.name);
    ChildProcess::Options options{{"--port", "0", "--timeout", "0.5", "serve"}, {}, {}, 0, true};
    ChildProcess serve(CONTROLLER_EXECUTABLE, options);
    const std::string first = serve.firstLine();
    ASSERT_EQ(first.rfind("listening on 127.0.0.1:", 0), 0u) << first;
    const int port = std::atoi(first.c_str() + std::string("listening on 127.0.0.1:").size());
    // The last line has no line end.
    ASSERT_TRUE(serve.writeInput("A0010$https://www.taobao.com/$\nA0020$http://127.0.0.1:9/s?q=1$1$"));
    serve.closeInput();
    FakeAgent agent(static_cast<uint16_t>(port), [&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
      if (!c.answers) return {};
      if (fields[0] == "A0010") return {sendAfter(100, "A0010$1$" + base::ansi("小明") + "$")};
      return {sendAfter(100, pageAnswer("<span class=\"current\">1</span>"))};
    });
    agent.start();
    EXPECT_EQ(serve.wait(30000), 0) << serve.output() << serve.errors();
    agent.stop();
    const std::string out = serve.output();
    EXPECT_NE(out.find("sent: A0010$https://www.taobao.com/$\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sent: A0020$http://127.0.0.1:9/s?q=1$1$\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("answer: logged in: 小明\n") != std::string::npos, c.answers) << out;
    EXPECT_EQ(out.find("answer: page of ") != std::string::npos, c.answers) << out;
    EXPECT_EQ(withoutLogTimes(serve.errors()), c.errors);
  }
}

TEST(ControllerProgram, StopsOnSigint) {
  // Its input kept open: only the signal ends it.
  ChildProcess child(CONTROLLER_EXECUTABLE, ChildProcess::Options{{"--port", "0", "serve"}, {}, {}, 0, true});
  ASSERT_EQ(child.firstLine().rfind("listening on 127.0.0.1:", 0), 0u);
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(), 0);

  const std::string out = ::testing::TempDir() + "/controller-sigint-" + std::to_string(::getpid());
  ChildProcess job(CONTROLLER_EXECUTABLE, {"--port", "0", "--verbose", "search", "--url", "http://h/s", "--pages",
                                           "1", "--out", out});
  // --verbose announces the port once the link listens.
  ASSERT_TRUE(job.waitForErrors("[link] listening on 127.0.0.1:"));
  job.signal(SIGINT);
  EXPECT_EQ(job.wait(), 130);
  EXPECT_NE(job.errors().find("interrupted\n"), std::string::npos) << job.errors();
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace controller

namespace controller {
namespace {

// A full disk in the middle of page 3, as a file size limit on the
// controller (the write fails with EFBIG instead of ENOSPC, and the signal
// the limit raises is ignored by the controller itself): no file named like
// a page is left partial, the manifest names only whole files, and
// items.jsonl holds the items of those pages alone.
TEST(ControllerProgram, AFullDiskLeavesNoPartialPage) {
  const std::filesystem::path out =
      std::filesystem::path(::testing::TempDir()) / ("controller-full-" + std::to_string(::getpid()));
  std::filesystem::remove_all(out);
  const std::string limited = "exec prlimit --fsize=65536 -- \"$0\" \"$@\"";
  ChildProcess job("/bin/sh", {"-c", limited, CONTROLLER_EXECUTABLE, "--port", "0", "--verbose", "search",
                               "--no-login-check", "--url", "http://127.0.0.1:9/search?q=1", "--pages", "3", "--out",
                               out.string()});
  const int port = listeningPort(job);
  ASSERT_NE(port, 0) << job.errors();
  FakeAgent agent(static_cast<uint16_t>(port), [](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields.size() < 3 || fields[0] != "A0020") return {};
    std::string page = "<div class=\"item\" data-id=\"item-of-page-" + fields[2] + "\"></div><span class=\"current\">" +
                       fields[2] + "</span><a href=\"?q=1&amp;p=" + fields[2] + "\">" + base::ansi("下一页") + "</a>";
    if (fields[2] == "3") page.append(200 * 1024, 'x');  // more than the limit
    return {sendAfter(20, pageAnswer(page))};
  });
  agent.start();
  EXPECT_EQ(job.wait(30000), 7) << job.errors();
  agent.stop();
  EXPECT_NE(job.errors().find("cannot write " + (out / "page-003.html").string() + ": File too large"),
            std::string::npos)
      << job.errors();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // The items of the pages saved are kept too, and reported.
  EXPECT_EQ(names, (std::vector<std::string>{"items-plain.csv", "items.csv", "items.jsonl", "job.json", "manifest.jsonl",
                                             "page-001.html", "page-002.html", "report.html"}));
  std::ifstream manifest(out / "manifest.jsonl");
  int lines = 0;
  for (std::string line; std::getline(manifest, line);) ++lines;
  EXPECT_EQ(lines, 2);
  std::ifstream itemsFile(out / "items.jsonl");
  const std::string items{std::istreambuf_iterator<char>(itemsFile), std::istreambuf_iterator<char>()};
  EXPECT_NE(items.find("item-of-page-2"), std::string::npos) << items;
  EXPECT_EQ(items.find("item-of-page-3"), std::string::npos) << items;
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace controller
