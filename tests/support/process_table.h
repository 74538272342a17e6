// The processes of this machine as /proc lists them, for tests that must
// find what a program started (its browser, say) and see it gone.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = '?';  // 'Z' for a zombie
  std::string name;  // the command name, as /proc/<pid>/stat gives it
};

// Every process /proc shows now; one that ends while it is read is left out.
std::vector<ProcessEntry> processTable();

// The living processes that `root` started, directly or through others, and
// those left in its process group, from a snapshot of the table.
std::vector<pid_t> descendantsOf(pid_t root);

}  // namespace test_support
