#include "tests/support/throwaway_postgres.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controller/farm/pg_connection.h"
#include "tests/support/file_reading.h"

namespace test_support {
namespace {

std::string tail(const std::string& text, size_t bytes = 2000) {
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// Where pg_config says the server programs are.
std::string serverBinaries() {
  std::string path;
  if (FILE* pipe = ::popen("pg_config --bindir 2>/dev/null", "r")) {
    char line[4096];
    if (std::fgets(line, sizeof line, pipe)) path = line;
    ::pclose(pipe);
  }
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  // pg_config may be absent or name a folder without the server programs, so the presence of
  // initdb decides.
  if (path.empty() || !std::filesystem::exists(path + "/initdb")) path = "/usr/lib/postgresql/15/bin";
  return path;
}

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace

ThrowawayPostgres::~ThrowawayPostgres() {
  if (running_) stop();
  temporary_.remove();
  if (watchdogPipe_ >= 0) {
    // Tell the watchdog that all is cleaned up, then let it go.
    char done = 1;
    (void)!::write(watchdogPipe_, &done, 1);
    ::close(watchdogPipe_);
    ::waitpid(watchdog_, nullptr, 0);
  }
}

// True only when the command exits with 0. In the child, a failed preparation exits with 126 and a
// failed exec with 127, so both come back as an ordinary failure, as does a death by signal.
bool ThrowawayPostgres::runAsServerUser(const std::vector<std::string>& command, std::string* error) {
  const std::string output = folder_ + "/commands.log";
  // All commands append to one log. If it held 500 bytes before, the error text quotes from byte
  // 500 on, which is this command's output alone.
  const off_t before = static_cast<off_t>(readFile(output).size());
  pid_t pid = ::fork();
  if (pid == 0) {
    int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int null = ::open("/dev/null", O_RDONLY);
    if (log < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::close_range(3, ~0U, 0);  // the server must not hold the test's descriptors
    // The user goes last: once setuid() has given up root, setgroups() and setgid() would be
    // refused.
    if (dropPrivileges_ && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) ::_exit(126);
    if (::chdir(folder_.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    std::vector<std::string> copy = command;
    // The pointers lead into copy, which must stay unchanged until execv() has replaced the
    // process.
    for (std::string& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) {
      *error = command[0] + " failed:\n" + tail(readFile(output).substr(static_cast<size_t>(before))) +
               "\nserver log:\n" + tail(log());
    }
    return false;
  }
  return true;
}

bool ThrowawayPostgres::prepareFolder(std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  binaries_ = serverBinaries();
  temporary_ = base::TemporaryFolder("pg");
  if (!temporary_.made()) return fail("cannot make a temporary folder");
  folder_ = temporary_.path();
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    if (!user) return fail("running as root, and there is no 'postgres' user to run the server as");
    dropPrivileges_ = true;
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    if (::chown(folder_.c_str(), uid_, gid_) != 0) return fail("cannot hand " + folder_ + " to the postgres user");
  }
  port_ = freePort();
  if (port_ == 0) return fail("no free port");
  return true;
}

bool ThrowawayPostgres::appendSettings(const std::string& settings, std::string* error) {
  std::ofstream conf(folder_ + "/data/postgresql.conf", std::ios::app);
  conf << "\n" << settings;
  conf.close();
  if (!conf && error) *error = "cannot write the server's settings";
  return static_cast<bool>(conf);
}

bool ThrowawayPostgres::create(std::string* error) {
  if (!prepareFolder(error)) return false;
  if (!runAsServerUser({binaries_ + "/initdb", "-D", folder_ + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8",
                        "--locale=C", "--no-sync"},
                       error)) {
    return false;
  }
  std::string settings = "listen_addresses = ''\nunix_socket_directories = '" + folder_ + "'\nport = " +
                         std::to_string(port_) + "\nmax_connections = 200\n";
  if (!durable_) settings += "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
  if (!appendSettings(settings + extraSettings_, error)) return false;
  if (!start(error)) return false;
  startWatchdog();
  return true;
}

bool ThrowawayPostgres::createStandbyOf(const ThrowawayPostgres& primary, const std::string& name,
                                        std::string* error) {
  if (!prepareFolder(error)) return false;
  const std::string source =
      "host=" + primary.folder_ + " port=" + std::to_string(primary.port_) + " user=postgres application_name=" + name;
  if (!runAsServerUser({binaries_ + "/pg_basebackup", "-d", source, "-D", folder_ + "/data", "-X", "stream",
                        "--checkpoint=fast", "--no-sync"},
                       error)) {
    return false;
  }
  // The copy carries the primary's settings; the later lines win.
  if (!appendSettings("unix_socket_directories = '" + folder_ + "'\nport = " + std::to_string(port_) +
                          "\nprimary_conninfo = '" + source + "'\nhot_standby = on\n",
                      error)) {
    return false;
  }
  const std::string signal = folder_ + "/data/standby.signal";
  std::ofstream(signal).close();
  if (dropPrivileges_ && ::chown(signal.c_str(), uid_, gid_) != 0) {
    if (error) *error = "cannot hand " + signal + " to the postgres user";
    return false;
  }
  if (!start(error)) return false;
  startWatchdog();
  return true;
}

bool ThrowawayPostgres::requireSynchronousStandby(const std::string& name, std::string* error) {
  controller::farm::PgConnection db;
  if (const controller::Status opened = db.open(connectionString()); !opened.ok()) {
    if (error) *error = opened.message();
    return false;
  }
  for (const std::string& sql : {"ALTER SYSTEM SET synchronous_standby_names = '" + name + "'",
                                 std::string("ALTER SYSTEM SET synchronous_commit = on"),
                                 std::string("SELECT pg_reload_conf()")}) {
    controller::farm::PgResult result = db.execScript(sql);
    if (!result.ok()) {
      if (error) *error = sql + ": " + result.error();
      return false;
    }
  }
  for (int tries = 0; tries < 600; ++tries) {
    controller::farm::PgResult result =
        db.exec("SELECT sync_state FROM pg_stat_replication WHERE application_name = $1", {name});
    if (result.ok() && result.text(0, 0) == "sync") return true;
    ::usleep(100'000);
  }
  if (error) *error = "standby " + name + " did not come in sync within 60 s; server log:\n" + tail(log());
  return false;
}

bool ThrowawayPostgres::killHard(std::string* error) {
  const pid_t postmaster = static_cast<pid_t>(std::atol(readFile(folder_ + "/data/postmaster.pid").c_str()));
  if (postmaster <= 0) {
    if (error) *error = "no postmaster.pid in " + folder_;
    return false;
  }
  // Its children first: once the postmaster is gone they belong to another parent.
  std::vector<pid_t> processes = {postmaster};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = readFile(entry.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == postmaster)
      processes.push_back(static_cast<pid_t>(std::atol(entry.path().filename().c_str())));
  }
  for (pid_t pid : processes) ::kill(pid, SIGKILL);
  for (pid_t pid : processes) {
    for (int tries = 0; tries < 1000; ++tries) {
      const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0) break;
      ::usleep(10'000);
    }
  }
  running_ = false;
  return true;
}

bool ThrowawayPostgres::promote(std::string* error) {
  return runAsServerUser({binaries_ + "/pg_ctl", "-D", folder_ + "/data", "-w", "-t", "60", "promote"}, error);
}

bool ThrowawayPostgres::start(std::string* error) {
  if (running_) return true;
  // With -w, pg_ctl returns once the server takes connections, or fails after the 120 seconds.
  if (!runAsServerUser({binaries_ + "/pg_ctl", "-D", folder_ + "/data", "-l", folder_ + "/server.log", "-w", "-t",
                        "120", "start"},
                       error)) {
    return false;
  }
  running_ = true;
  return true;
}

bool ThrowawayPostgres::stop(std::string* error) {
  if (!running_) return true;
  // "fast" breaks off open sessions instead of waiting for clients to leave. On failure running_
  // stays true, so the destructor tries again.
  if (!runAsServerUser({binaries_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "fast", "-w", "-t", "120", "stop"},
                       error)) {
    return false;
  }
  running_ = false;
  return true;
}

void ThrowawayPostgres::startWatchdog() {
  int fds[2];
  // O_CLOEXEC keeps the write end out of programs the test starts; one that held it would hide the
  // test's death from the watchdog.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  watchdog_ = ::fork();
  if (watchdog_ == 0) {
    ::setsid();  // out of the test's process group, so that killing the group leaves it to clean up
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Everything but this descriptor is closed, above all the watchdog's own copy of the write
    // end, which would keep read() from ever seeing the pipe's end. With the pipe at 3 and 4 and
    // null at 5, keep is 6: the first call closes 3 to 5, the second all from 7.
    int keep = ::dup(fds[0]);
    ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    char byte = 0;
    ssize_t n;
    while ((n = ::read(keep, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1) ::_exit(0);  // the owner cleaned up
    // The copied flag dates from the fork, and the test may have stopped or started the server
    // since. It is set so that stop() does try; the folder is removed whatever comes of it.
    running_ = true;
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    ::_exit(0);
  }
  ::close(fds[0]);
  if (watchdog_ < 0) {
    ::close(fds[1]);
    return;
  }
  watchdogPipe_ = fds[1];
}

std::string ThrowawayPostgres::connectionString(const std::string& database) const {
  // A host that begins with '/' is to libpq the folder of a Unix socket.
  return "host=" + folder_ + " port=" + std::to_string(port_) + " user=postgres dbname=" + database;
}

bool ThrowawayPostgres::createDatabase(const std::string& name, std::string* error) {
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      if (error) *error = "database names here are lower-case letters, digits and '_'";
      return false;
    }
  }
  controller::farm::PgConnection db;
  if (const controller::Status opened = db.open(connectionString()); !opened.ok()) {
    if (error) *error = opened.message();
    return false;
  }
  controller::farm::PgResult result = db.execScript("CREATE DATABASE " + name);
  if (!result.ok()) {
    if (error) *error = result.error();
    return false;
  }
  return true;
}

std::string ThrowawayPostgres::log() const { return folder_.empty() ? "" : readFile(folder_ + "/server.log"); }

}  // namespace test_support
