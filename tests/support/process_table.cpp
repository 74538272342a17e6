/*
 * Takes a snapshot of the processes from the stat files under /proc and works out from it which
 * ones belong to a given process. descendantsOf() searches a single snapshot, so its passes all
 * see the same parents and groups. Nothing is kept between calls.
 */
#include "tests/support/process_table.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {

std::vector<ProcessEntry> processTable() {
  std::vector<ProcessEntry> table;
  std::error_code ignored;
  // With the error code, a /proc that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid pgrp ...": the name may hold spaces and parentheses.
    const size_t open = line.find('(');
    // The last ')' ends the name: "7 (a) b) S 1 7" gives "a) b", while the first would cut it to
    // "a" and take "b)" for the state.
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry process;
    process.pid = static_cast<pid_t>(std::stol(pid));
    process.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    if (!(rest >> state >> process.parent >> process.group) || state.empty()) continue;
    process.state = state[0];
    table.push_back(std::move(process));
  }
  return table;
}

std::vector<pid_t> descendantsOf(pid_t root) {
  const std::vector<ProcessEntry> table = processTable();
  std::vector<pid_t> found;
  auto known = [&](pid_t pid) { return pid == root || std::find(found.begin(), found.end(), pid) != found.end(); };
  // Group members are taken whoever their parent is now, so an orphan handed to another parent is
  // still found.
  for (const ProcessEntry& process : table)
    if (process.group == root && process.pid != root && process.state != 'Z') found.push_back(process.pid);
  // Children of what was found, until a pass finds nothing new.
  for (bool grew = true; grew;) {
    // A child can come before its parent in the table: with 30 started by 40 and 40 by the root,
    // the first pass adds 40 and the second adds 30.
    grew = false;
    for (const ProcessEntry& process : table) {
      if (process.state == 'Z' || known(process.pid) || !known(process.parent)) continue;
      found.push_back(process.pid);
      grew = true;
    }
  }
  return found;
}

}  // namespace test_support
