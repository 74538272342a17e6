// PlaywrightSide: Playwright driving a Chromium of its own, as a measuring
// instrument beside our figures in one run (bench/playwright_side.cjs, with
// playwright-core installed by hand in a folder outside the tree). Each call
// sends one request and waits for its answer.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

class PlaywrightSide {
 public:
  // Starts node on the script with playwright-core from `folder`
  // (folder/node_modules/playwright-core) and Chromium at `executable`.
  // ok() says whether it came up.
  PlaywrightSide(const std::string& folder, const std::string& executable);
  ~PlaywrightSide();
  PlaywrightSide(const PlaywrightSide&) = delete;
  PlaywrightSide& operator=(const PlaywrightSide&) = delete;

  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }

  // One request and its answer; an answer holding "error" (or none at all)
  // also sets error().
  nlohmann::json request(const nlohmann::json& message);
  // The node process; the browser Playwright started and its helpers are
  // its descendants.
  pid_t processId();

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  std::string error_;
};

// The script beside the benchmarks in the source tree.
std::string playwrightScript();

}  // namespace bench
