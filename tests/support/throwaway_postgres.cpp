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

namespace test_support {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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

bool ThrowawayPostgres::runAsServerUser(const std::vector<std::string>& command, std::string* error) {
  const std::string output = folder_ + "/commands.log";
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
    if (dropPrivileges_ && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) ::_exit(126);
    if (::chdir(folder_.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    std::vector<std::string> copy = command;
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

bool ThrowawayPostgres::create(std::string* error) {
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
  if (!runAsServerUser({binaries_ + "/initdb", "-D", folder_ + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8",
                        "--locale=C", "--no-sync"},
                       error)) {
    return false;
  }
  std::ofstream conf(folder_ + "/data/postgresql.conf", std::ios::app);
  conf << "\nlisten_addresses = ''\n"
       << "unix_socket_directories = '" << folder_ << "'\n"
       << "port = " << port_ << "\n"
       << "max_connections = 200\n";
  if (!durable_) conf << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
  conf.close();
  if (!conf) return fail("cannot write the server's settings");
  if (!start(error)) return false;
  startWatchdog();
  return true;
}

bool ThrowawayPostgres::start(std::string* error) {
  if (running_) return true;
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
  if (!runAsServerUser({binaries_ + "/pg_ctl", "-D", folder_ + "/data", "-m", "fast", "-w", "-t", "120", "stop"},
                       error)) {
    return false;
  }
  running_ = false;
  return true;
}

void ThrowawayPostgres::startWatchdog() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  watchdog_ = ::fork();
  if (watchdog_ == 0) {
    ::setsid();  // out of the test's process group, so that killing the group leaves it to clean up
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    int keep = ::dup(fds[0]);
    ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
    ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    char byte = 0;
    ssize_t n;
    while ((n = ::read(keep, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1) ::_exit(0);  // the owner cleaned up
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
  if (!db.open(connectionString(), error)) return false;
  controller::farm::PgResult result = db.execScript("CREATE DATABASE " + name);
  if (!result.ok()) {
    if (error) *error = result.error();
    return false;
  }
  return true;
}

std::string ThrowawayPostgres::log() const { return folder_.empty() ? "" : readFile(folder_ + "/server.log"); }

}  // namespace test_support
