// A search job that meets the site's verification page, solved by a person:
// the real agent on an X display of its own, our controller and the
// marketplace simulator, each a real program, and a real drag of the mouse
// in the agent's window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>

#include "tests/e2e/jobs/job_files.h"
#include "tests/e2e/jobs/job_programs.h"
#include "tests/e2e/jobs/virtual_display.h"

namespace {

using namespace e2e::jobs;

// The width and height a PNG file's header gives; 0x0 for anything else.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto number = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {number(16), number(20)};
}

TEST(VerificationJob, AWallOnPage3IsSolvedByADragInTheAgentsWindow) {
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << display.error();
  ASSERT_FALSE(programOnPath("xdotool").empty()) << "xdotool is not installed (bash scripts/install-deps.sh)";
  base::TemporaryFolder profile("job-e2e"), folder("job-e2e");
  ASSERT_FALSE(profile.path().empty());
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.path() + "/pages", snapshots = folder.path() + "/views";
  Simulator simulator({"--wall-pages", "3"});
  ASSERT_FALSE(simulator.origin().empty()) << simulator.log();
  Controller controller(0, {"--wait", "90", "--timeout", "60", "search", "--url", simulator.origin() + "/search?q=123",
                            "--pages", "5", "--out", out, "--snapshots", snapshots, "--wall-timeout", "120",
                            "--progress", "1"});
  ASSERT_NE(controller.port(), 0) << controller.process().errors();
  auto agent = startAgent(controller.port(), simulator.origin(), profile.path(), {"--snapshots", snapshots},
                          display.name());
  auto diagnostics = [&] {
    return "controller:\n" + controller.process().errors() + controller.process().output() + "agent:\n" +
           agent->errors() + "simulator:\n" + simulator.log();
  };

  const std::string told = "page 3 shows a verification page: solve it in the agent's window (it shows in " +
                           snapshots + "/main.png)";
  ASSERT_TRUE(controller.process().waitForErrors(told, kJobTimeoutMs)) << diagnostics();
  // While the page stands, the progress lines say what the job waits for.
  ASSERT_TRUE(controller.process().waitForOutput(
      "progress: 2 of 5 pages; waiting for the verification page to be solved (", kJobTimeoutMs))
      << diagnostics();
  // The agent has just read the verification page and shows it.
  ASSERT_TRUE(solveVerificationSlider(display, simulator)) << diagnostics();
  ASSERT_EQ(waitWhilePeerRuns(controller.process(), *agent, kJobTimeoutMs), 0) << diagnostics();

  // Five pages and, before page 3, the verification page: no page of the job.
  const std::vector<nlohmann::json> manifest = manifestLines(out + "/manifest.jsonl");
  ASSERT_EQ(manifest.size(), 6u) << diagnostics();
  int anomalies = 0;
  std::vector<int> pages;
  for (const nlohmann::json& line : manifest) {
    if (line.value("anomaly", std::string()) == "verification") {
      ++anomalies;
      EXPECT_EQ(line.value("page", 0), 3);
      EXPECT_NE(fileText(out + "/" + line.value("file", std::string("?"))).find("nc_knob"), std::string::npos);
      continue;
    }
    pages.push_back(line.value("page", 0));
    EXPECT_NE(fileText(out + "/" + line.value("file", std::string("?")))
                  .find("<span class=\"current\">" + std::to_string(pages.back()) + "</span>"),
              std::string::npos);
  }
  EXPECT_EQ(anomalies, 1);
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_NE(controller.process().output().find("saved 5 page(s) in " + out), std::string::npos) << diagnostics();
  EXPECT_TRUE(std::regex_search(controller.process().output(),
                                std::regex(R"(progress: 2 of 5 pages; waiting for the verification page to be )"
                                           R"(solved \(\d+ s so far, up to 2 min\)\n)")))
      << diagnostics();

  // The person without a display would have seen the page here.
  EXPECT_EQ(pngSize(fileText(snapshots + "/main.png")), std::make_pair(uint32_t{1032}, uint32_t{640}));

  // Closed as a person closes it, so that its browser is gone before its
  // profile is removed.
  agent->signal(SIGTERM);
  EXPECT_EQ(agent->wait(kStartTimeoutMs), 0) << diagnostics();
}

}  // namespace
