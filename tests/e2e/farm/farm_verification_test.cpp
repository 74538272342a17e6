// The farm meets the site's verification page, solved by a person: a real
// agent on an X display of its own, its worker, the marketplace simulator
// and a throwaway PostgreSQL, each a real program, and a real drag of the
// mouse in the agent's window.
#include <gtest/gtest.h>

#include <memory>

#include "base/temporary_folder.h"
#include "tests/e2e/farm/farm_run.h"
#include "tests/e2e/jobs/virtual_display.h"

namespace e2e::farm {
namespace {

class FarmVerification : public FarmRun {
 protected:
  FarmVerification() : screen_(std::make_unique<jobs::VirtualDisplay>()) {
    simulatorOptions_ = {"--wall-pages", "3"};
    display_ = screen_->name();
    agentOptions_ = {"--snapshots", snapshots_.path()};
  }

  std::unique_ptr<jobs::VirtualDisplay> screen_;
  base::TemporaryFolder snapshots_{"farm-views"};
};

// Page 3 shows the slider: the worker says so in its log and in status,
// keeps its lease and counts no try while a person drags it; then the job
// goes on and ends with every page.
TEST_F(FarmVerification, AWallOnPage3IsWaitedOutUntilADragSolvesIt) {
  ASSERT_FALSE(screen_->name().empty()) << screen_->error();
  ASSERT_FALSE(jobs::programOnPath("xdotool").empty()) << "xdotool is not installed (bash scripts/install-deps.sh)";
  Seat& only = seat("w1", "alice", {"--wall-timeout", "120", "--snapshots", snapshots_.path()});
  ASSERT_TRUE(eventually("SELECT count(*) = 1 FROM farm.workers WHERE state = 'idle'")) << diagnostics();
  const long long job = addJob(5);
  const std::string id = std::to_string(job);

  const std::string told = "account alice: verification page on job " + id +
                           " page 3: solve it in the agent's window (it shows in " + snapshots_.path() + "/main.png)";
  ASSERT_TRUE(only.worker->waitForErrors(told, jobs::kJobTimeoutMs)) << diagnostics();
  ASSERT_TRUE(eventually("SELECT state = 'verification page' AND page = 3 FROM farm.workers")) << diagnostics();

  ASSERT_TRUE(jobs::solveVerificationSlider(*screen_, *simulator_)) << diagnostics();
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + id)) << diagnostics();
  expectEveryPageOnce(job, 5);
  EXPECT_EQ(value("SELECT failures || ' ' || claims FROM farm.jobs WHERE id = " + id), "0 1");
  EXPECT_TRUE(only.worker->waitForOutput("job " + id + " page 3: the verification page is solved",
                                         jobs::kStartTimeoutMs))
      << diagnostics();
}

}  // namespace
}  // namespace e2e::farm
