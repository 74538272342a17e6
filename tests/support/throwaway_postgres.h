// ThrowawayPostgres: a PostgreSQL cluster of its own for one test run.
//
// initdb into a fresh temporary folder, the server listening only on a Unix
// socket in that folder (its name carries a free port number), trust
// authentication for the local superuser "postgres". When the tests run as
// root the server runs as the unprivileged "postgres" user of the Debian
// package, which also owns the folder. The destructor stops the server and
// removes the folder; a watchdog process does the same if the owner dies
// without getting there (killed by a test runner's time limit).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/temporary_folder.h"

namespace test_support {

class ThrowawayPostgres {
 public:
  // A durable server writes as a real one does (fsync on every commit); the
  // tests' servers skip it, which matters only if the machine crashes.
  explicit ThrowawayPostgres(bool durable = false) : durable_(durable) {}
  ~ThrowawayPostgres();
  ThrowawayPostgres(const ThrowawayPostgres&) = delete;
  ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;

  // Lines for postgresql.conf beyond the tests' own ("shared_buffers = 1GB\n"),
  // for create() to write.
  void addSettings(const std::string& lines) { extraSettings_ += lines; }

  // Creates the cluster and starts the server; false with a reason (and the
  // tail of the programs' output) otherwise.
  bool create(std::string* error);
  // Stops the server (fast: open sessions are cut) and starts it again.
  bool stop(std::string* error = nullptr);
  bool start(std::string* error = nullptr);
  bool running() const { return running_; }

  // Replication: this server (not yet created) becomes a hot standby of
  // `primary`, a copy taken with pg_basebackup that streams the primary's
  // changes under the name `name`. The primary's own server must run.
  bool createStandbyOf(const ThrowawayPostgres& primary, const std::string& name, std::string* error);
  // Makes every commit on this server wait until standby `name` has it
  // (synchronous_standby_names), and waits until the standby streams in sync.
  bool requireSynchronousStandby(const std::string& name, std::string* error);
  // kill -9 of the server and every process it started, as when its
  // machine is lost; the folder stays.
  bool killHard(std::string* error = nullptr);
  // Ends recovery: the standby becomes a primary that takes writes.
  bool promote(std::string* error = nullptr);

  // A libpq connection string for `database` on this server.
  std::string connectionString(const std::string& database = "postgres") const;
  // Makes a new, empty database.
  bool createDatabase(const std::string& name, std::string* error);

  const std::string& folder() const { return folder_; }
  int port() const { return port_; }
  // The server's log so far.
  std::string log() const;

 private:
  bool prepareFolder(std::string* error);
  bool appendSettings(const std::string& settings, std::string* error);
  bool runAsServerUser(const std::vector<std::string>& command, std::string* error);
  void startWatchdog();

  bool durable_ = false;
  base::TemporaryFolder temporary_;  // removed once the server stopped
  std::string extraSettings_;
  std::string folder_;
  std::string binaries_;
  int port_ = 0;
  bool running_ = false;
  bool dropPrivileges_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int watchdogPipe_ = -1;
  pid_t watchdog_ = -1;
};

}  // namespace test_support
