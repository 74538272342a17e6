// CollectedLog: a base::Log for tests that keeps the lines written to it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace test_support {

class CollectedLog final : public base::Log {
 public:
  void write(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // True when some line holds `part`.
  bool contains(std::string_view part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;  // guards: lines_
  std::vector<std::string> lines_;
};

}  // namespace test_support
