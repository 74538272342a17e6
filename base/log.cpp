#include "base/log.h"

#include <cstdio>

namespace base {
namespace {

class StandardErrorLog final : public Log {
 public:
  // One fprintf per line: lines of several threads do not interleave.
  void write(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

}  // namespace

Log& standardErrorLog() {
  static StandardErrorLog log;
  return log;
}

}  // namespace base
