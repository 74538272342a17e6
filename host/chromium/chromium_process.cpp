#include "host/chromium/chromium_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace host::chromium {
namespace {

namespace fs = std::filesystem;

// The regular-file test matters because access() with X_OK also succeeds on a directory that may
// be searched.
bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[2] = {};
  in.read(head, 2);
  // A file that cannot be read, or holds fewer than two bytes, does not count as a script.
  return in.gcount() == 2 && head[0] == '#' && head[1] == '!';
}

// Debian and Ubuntu start Chromium through a shell script that adds flags of
// its own (extensions, GPU rasterisation); the real binary lives beside it.
std::string realBinaryFor(const std::string& path) {
  if (!isScript(path)) return path;
  // For a script /usr/bin/chromium-browser the candidates are
  // /usr/lib/chromium-browser/chromium-browser and then /usr/lib/chromium/chromium. When neither
  // is a real binary, the script itself is started.
  std::string name = fs::path(path).filename().string();
  for (const std::string& candidate : {"/usr/lib/" + name + "/" + name, std::string("/usr/lib/chromium/chromium")})
    if (isExecutableFile(candidate) && !isScript(candidate)) return candidate;
  return path;
}

std::string searchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // With "/a:/b" (size 5) start takes the values 0 and 3, then 6, which ends the loop. An empty
  // entry is skipped, not taken as the current directory as a shell would.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

bool sharedMemoryIsSmall() {
  struct statvfs info;
  // When /dev/shm cannot be examined it counts as small, so Chromium is told not to use it.
  if (::statvfs("/dev/shm", &info) != 0) return true;
  // Debian's launcher uses the same bound: below it, renderers of big pages
  // run out of shared memory, so Chromium keeps its buffers in /tmp instead.
  return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize) < 3.8e9;
}

std::string hostName() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the zero in the last byte ends even a name that
  // was cut off.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// A descriptor at 10 or above, close-on-exec, so the child's dup2 onto 3 and 4
// can never overwrite another of our pipe ends.
int highFd(int fd) {
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

// A browser that did not exit cleanly leaves the folder it made in the
// temporary folder for its singleton socket, which the profile's
// SingletonSocket link points into; only a folder of Chromium's own name,
// holding nothing else, is removed.
void removeStaleSocketFolder(const std::string& profileDirectory) {
  char target[1024] = {};
  // readlink() writes no terminating null, so the text is built from the returned length.
  const ssize_t length = ::readlink((profileDirectory + "/SingletonSocket").c_str(), target, sizeof target - 1);
  if (length <= 0) return;
  const fs::path folder = fs::path(std::string(target, static_cast<size_t>(length))).parent_path();
  // rfind() from position 0 is a prefix test. A link to
  // /tmp/org.chromium.Chromium.x/SingletonSocket passes, as its parent folder carries the prefix;
  // any other folder is left alone.
  if (folder.filename().string().rfind("org.chromium.Chromium.", 0) != 0) return;
  for (const char* name : {"SingletonSocket", "SingletonCookie"}) ::unlink((folder / name).c_str());
  ::rmdir(folder.c_str());  // fails, and keeps it, when anything else is in it
}

// The program's environment with `extra` (NAME=VALUE) in place of the
// entries of the same names.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& added : extra) replaced = replaced || nameOf(added) == nameOf(text);
    if (!replaced) result.push_back(text);
  }
  for (const std::string& added : extra) result.push_back(added);
  return result;
}

}  // namespace

std::string findChromiumExecutable(const std::string& configured) {
  if (!configured.empty()) {
    // A name without a slash is looked up on PATH, anything else is taken as a path. A configured
    // browser that cannot be used gives "", without falling back to the default names, so a wrong
    // setting shows up as an error.
    std::string path = configured.find('/') == std::string::npos ? searchPath(configured) : configured;
    return isExecutableFile(path) ? realBinaryFor(path) : "";
  }
  for (const char* name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "chrome"}) {
    std::string path = searchPath(name);
    if (!path.empty()) return realBinaryFor(path);
  }
  return "";
}

std::vector<std::string> chromiumArguments(const LaunchOptions& options) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      "--headless",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--disable-hang-monitor",
      "--disable-popup-blocking",
      "--disable-prompt-on-repost",
      "--disable-breakpad",
      "--password-store=basic",
      "--use-mock-keychain",
      "--disable-back-forward-cache",
      "--user-data-dir=" + options.profileDirectory,
  };
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  if (sharedMemoryIsSmall()) args.push_back("--disable-dev-shm-usage");
  // The omnibox's suggestion popups are web pages of their own, loaded into a
  // renderer for every window at start-up although no one ever opens them
  // here (over a second of CPU per start). Without them the omnibox keeps
  // its native popup. Chromium reads one --disable-features, so the caller's
  // features join these.
  std::string disabledFeatures = "--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup";
  static const std::string kDisableFeatures = "--disable-features=";
  for (const std::string& extra : options.extraArguments) {
    if (extra.rfind(kDisableFeatures, 0) != 0) args.push_back(extra);
    else if (extra.size() > kDisableFeatures.size()) disabledFeatures += "," + extra.substr(kDisableFeatures.size());
  }
  args.push_back(disabledFeatures);
  // Every page is a window the controls open themselves; a start-up window
  // would be one more window and renderer for the browser to keep up (about
  // a quarter of its CPU during a job).
  args.push_back("--no-startup-window");
  return args;
}

bool clearStaleProfileLock(const std::string& profileDirectory, std::string* reason) {
  std::string lock = profileDirectory + "/SingletonLock";
  char target[512] = {};
  ssize_t length = ::readlink(lock.c_str(), target, sizeof target - 1);
  // readlink() also fails when the path is not a symbolic link; that too counts as unlocked.
  if (length < 0) return true;  // no lock
  std::string owner(target, static_cast<size_t>(length));
  // The link's text is host-pid. "build-box-4711" is split at the last dash into "build-box" and
  // 4711, since a host name may hold dashes itself.
  size_t dash = owner.rfind('-');
  std::string host = dash == std::string::npos ? "" : owner.substr(0, dash);
  pid_t pid = dash == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(owner.c_str() + dash + 1));
  // A process number can be checked only on the machine that gave it, so a lock from another host
  // is kept. Text without a dash yields an empty host and normally ends here as well.
  if (host != hostName()) {
    if (reason) *reason = "the profile " + profileDirectory + " is locked by " + owner + " (another machine)";
    return false;
  }
  // Signal 0 delivers nothing and only tests that the process exists; EPERM means it exists but
  // belongs to another user. The pid > 0 test comes first because kill() takes zero and negative
  // numbers as process groups.
  if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) {
    if (reason) *reason = "the profile " + profileDirectory + " is in use by process " + std::to_string(pid);
    return false;
  }
  // This must precede the loop below, which removes the SingletonSocket link that leads to the
  // folder.
  removeStaleSocketFolder(profileDirectory);
  for (const char* name : {"/SingletonLock", "/SingletonSocket", "/SingletonCookie"})
    ::unlink((profileDirectory + name).c_str());
  return true;
}

std::unique_ptr<ChromiumProcess> ChromiumProcess::launch(const LaunchOptions& options, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return nullptr;
  };
  std::string executable = findChromiumExecutable(options.executable);
  if (executable.empty()) {
    return fail(options.executable.empty()
                    ? "no Chromium found on PATH (chromium, chromium-browser, google-chrome, chrome)"
                    : "the browser executable " + options.executable + " is missing or not executable");
  }
  if (options.profileDirectory.empty()) return fail("no profile directory given");
  std::error_code ec;
  fs::create_directories(options.profileDirectory, ec);
  if (!fs::is_directory(options.profileDirectory)) return fail("cannot create the profile " + options.profileDirectory);
  std::string reason;
  if (!clearStaleProfileLock(options.profileDirectory, &reason)) return fail(reason);

  int toChild[2], fromChild[2], errChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return fail(std::string("pipe: ") + std::strerror(errno));
  }
  if (::pipe2(errChild, O_CLOEXEC) != 0) {
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    return fail(std::string("pipe: ") + std::strerror(errno));
  }
  base::UniqueFd childIn(highFd(toChild[0])), parentOut(highFd(toChild[1]));
  base::UniqueFd parentIn(highFd(fromChild[0])), childOut(highFd(fromChild[1]));
  base::UniqueFd parentErr(highFd(errChild[0])), childErr(highFd(errChild[1]));

  std::vector<std::string> args = chromiumArguments(options);
  std::vector<char*> argv;
  argv.push_back(executable.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = environmentWith(options.extraEnvironment);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childErr.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, childErr.get(), 2);
  posix_spawn_file_actions_adddup2(&actions, childIn.get(), 3);
  posix_spawn_file_actions_adddup2(&actions, childOut.get(), 4);
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own, so its renderers can be ended with it.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return fail("cannot start " + executable + ": " + std::strerror(spawned));

  // Our copies of the child's ends must go, or EOF never comes.
  childIn.reset();
  childOut.reset();
  childErr.reset();

  std::unique_ptr<ChromiumProcess> process(new ChromiumProcess());
  process->pid_ = pid;
  process->executable_ = executable;
  process->transport_ = std::make_shared<PipeTransport>(std::move(parentOut), std::move(parentIn), std::move(parentErr));
  return process;
}

bool ChromiumProcess::exited() {
  if (reaped_ || pid_ <= 0) return true;
  // Looks without reaping: the zombie keeps the process group's id reserved
  // until terminate() has ended the group.
  siginfo_t info = {};
  // While the child still runs, WNOHANG makes waitid() succeed without filling in a pid, so si_pid
  // stays at its zeroed value and the result is false. ECHILD means there is no such child left to
  // wait for, which counts as exited.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid_;
}

// The group is killed even when the browser exited in time, because its helpers can outlive it.
// The negated pid names that group, since launch() made the browser its leader. Once reaped, the
// number may be given to another process, so `reaped_` turns later calls into no-ops.
void ChromiumProcess::terminate(int ms) {
  if (reaped_ || pid_ <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(-pid_, SIGKILL);  // the group: renderers and helpers too
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
}

ChromiumProcess::~ChromiumProcess() {
  // Closing first gives the browser EOF on its command pipe, on which it exits by itself. In the
  // other order terminate() would wait out its 3 seconds and kill a browser that had no cause to
  // leave.
  if (transport_) transport_->close();
  terminate(3000);
}

}  // namespace host::chromium
