// ChromiumProcess: finding, starting and ending the Chromium executable.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "host/chromium/pipe_transport.h"

namespace host::chromium {

struct LaunchOptions {
  std::string executable;        // "" to search PATH
  std::string profileDirectory;  // created when missing; REQUIRED non-empty
  std::vector<std::string> extraArguments;
  // NAME=VALUE entries that replace or join the program's own environment.
  std::vector<std::string> extraEnvironment;
};

// The executable to start: `configured` when given (and executable), else the
// first of chromium, chromium-browser, google-chrome, google-chrome-stable,
// chrome on PATH. Debian's launcher script is replaced by the real binary
// beside it (/usr/lib/chromium/chromium). "" when none is found.
std::string findChromiumExecutable(const std::string& configured);

// The command line for a profile: the DevTools pipe, headless, the launch
// flags of the usual automation libraries, --no-sandbox only as root, then
// the extra arguments; one --disable-features holds ours (the omnibox's
// web-page popups) and those of the extra arguments.
std::vector<std::string> chromiumArguments(const LaunchOptions& options);

// Removes the profile's SingletonLock (and its socket and cookie) when the
// process that made it is dead. False, with a reason, when a live process on
// this machine (or another machine) holds the profile.
bool clearStaleProfileLock(const std::string& profileDirectory, std::string* reason);

// A started browser process. The destructor ends it: it waits briefly for the
// browser to exit (its pipe is closed by then), then kills its process group,
// and reaps it. GUI thread.
class ChromiumProcess {
 public:
  // Starts the browser; null with `error` set when that fails at once (no
  // executable, profile locked, spawn failed).
  static std::unique_ptr<ChromiumProcess> launch(const LaunchOptions& options, std::string* error);
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& executable() const { return executable_; }
  // The pipe to the browser; taken once by the connection.
  std::shared_ptr<PipeTransport> transport() const { return transport_; }
  // True once the process has exited (it is reaped by terminate()).
  bool exited();
  // Waits up to `ms` for the exit, then kills the process group and reaps.
  void terminate(int ms);

 private:
  ChromiumProcess() = default;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string executable_;
  std::shared_ptr<PipeTransport> transport_;
};

}  // namespace host::chromium
