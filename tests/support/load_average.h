// The machine's load average over the last minute, as /proc/loadavg says,
// for benchmarks to print beside their figures ("unknown" without it).
#pragma once

#include <cstdio>
#include <string>

namespace test_support {

inline std::string loadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return "unknown";
  char text[64] = {};
  bool read = std::fscanf(file, "%63s", text) == 1;
  std::fclose(file);
  return read ? text : "unknown";
}

}  // namespace test_support
