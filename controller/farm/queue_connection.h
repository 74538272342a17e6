// QueueConnection: a worker's connection to the farm's database, listening
// for new jobs and new notifications of the watches, opened again with a growing pause (0.5 s doubling to 10 s)
// whenever the server goes away (restarted, network down).
#pragma once

#include <utility>
#include <chrono>
#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

class QueueConnection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QueueConnection(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  // The first connection: opens, checks that the tables are at this
  // program's version and listens. Fails (kDatabase) with a reason.
  Status open();

  PgConnection& db() { return db_; }
  bool usable() const { return db_.usable(); }

  // When the next attempt to connect again is due (now when it may be tried).
  Clock::time_point nextAttempt() const { return nextAttempt_; }
  // Connects again if the connection is gone and an attempt is due. True
  // when the connection is usable afterwards; fails (kDatabase) saying why
  // not, or with no message while the next attempt is not due yet.
  Status reconnect();
  // Notes that the connection broke (a failed statement, the socket closed),
  // so that the next attempt comes after the first pause.
  void lost();

  // Jobs or notifications announced since the last call; also notices a
  // closed socket.
  bool takeAnnouncements();
  // Whether a waiting account was marked solved since the last call.
  bool takeSolved() { return std::exchange(solved_, false); }

 private:
  bool solved_ = false;
  Status listen();

  std::string conninfo_;
  PgConnection db_;
  std::chrono::milliseconds pause_{0};
  Clock::time_point nextAttempt_{};
};

}  // namespace controller::farm
