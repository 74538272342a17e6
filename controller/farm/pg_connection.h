// PgConnection: one libpq connection, with results and bound parameters.
//
// Statements always travel with their values as separate parameters
// (PQexecParams), never spliced into the SQL text. A connection string may
// not carry a password: libpq takes it from PGPASSWORD or ~/.pgpass, so it
// stays off command lines and out of logs.
//
// Not thread-safe: one owner drives a connection.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/status/status.h"

struct pg_conn;
struct pg_result;

namespace controller::farm {

// One parameter value: text, a number, or SQL NULL.
class PgValue {
 public:
  PgValue(std::nullopt_t) {}
  PgValue(const char* text) : text_(std::string(text)) {}
  PgValue(std::string_view text) : text_(std::string(text)) {}
  PgValue(const std::string& text) : text_(text) {}
  PgValue(const std::optional<std::string>& text) : text_(text) {}
  PgValue(int number) : text_(std::to_string(number)) {}
  PgValue(long number) : text_(std::to_string(number)) {}
  PgValue(long long number) : text_(std::to_string(number)) {}
  PgValue(bool value) : text_(value ? "t" : "f") {}

  const char* data() const { return text_ ? text_->c_str() : nullptr; }

 private:
  std::optional<std::string> text_;
};

// The outcome of one statement. Owns its PGresult.
class PgResult {
 public:
  PgResult() = default;
  PgResult(pg_result* result, std::string error, bool connectionLost);
  PgResult(PgResult&&) noexcept;
  PgResult& operator=(PgResult&&) noexcept;
  ~PgResult();

  // The statement ran (a command, or a query with its rows).
  bool ok() const { return ok_; }
  // It failed because the connection is gone (server restarted, network).
  bool connectionLost() const { return connectionLost_; }
  // The server's message, or libpq's; empty when ok().
  const std::string& error() const { return error_; }
  // Ok, or kDatabase with that message.
  Status status() const { return ok_ ? Status() : Status::database(error_); }
  // The five-character SQLSTATE of a server error, empty otherwise.
  std::string sqlState() const;

  int rows() const;
  // Rows an INSERT, UPDATE or DELETE touched.
  long long affected() const;
  bool isNull(int row, int column) const;
  std::string text(int row, int column) const;  // "" for NULL
  std::optional<std::string> optionalText(int row, int column) const;
  long long number(int row, int column) const;  // 0 for NULL or not a number
  // A decimal or floating value; nothing for NULL or not a number.
  std::optional<double> real(int row, int column) const;

 private:
  pg_result* result_ = nullptr;
  std::string error_;
  bool ok_ = false;
  bool connectionLost_ = false;
};

class PgConnection {
 public:
  PgConnection();
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Checks a libpq connection string or URI without connecting: fails
  // (kUsage) with a reason when libpq cannot parse it or it carries a
  // password.
  static Status checkConnectionString(const std::string& conninfo);

  // Opens the connection (closing any earlier one). The session speaks
  // UTF-8 whatever the string says. Fails (kDatabase) with libpq's reason.
  Status open(const std::string& conninfo);
  void close();
  // Open, and libpq has not seen it break.
  bool usable() const;

  // Runs one statement with its parameters bound as text ($1, $2, ...).
  PgResult exec(std::string_view sql, std::initializer_list<PgValue> params = {});
  PgResult exec(std::string_view sql, const std::vector<PgValue>& params);
  // Runs a fixed script of several statements that takes no values (the
  // schema's steps); never for text that holds data.
  PgResult execScript(const std::string& sql);

  // The socket to wait on for notifications; -1 when closed.
  int socket() const;
  // Reads what the server sent and returns the channels it notified since
  // the last call. Empty when nothing came; closes the connection when the
  // read shows it is gone.
  std::vector<std::string> takeNotifications();

  // Server version as libpq reports it (150004 for 15.4), 0 when closed.
  int serverVersion() const;

 private:
  // Wraps a statement's result, closing the connection when it broke.
  PgResult outcomeOf(pg_result* result);

  pg_conn* connection_ = nullptr;
};

// One transaction on a connection: BEGIN when made, ROLLBACK when it ends
// without commit() (an early return after a failed statement, or any other
// way out), so that no path leaves the session inside a transaction.
class PgTransaction {
 public:
  // `characteristics` follow BEGIN ("ISOLATION LEVEL REPEATABLE READ READ
  // ONLY"); fixed texts only. begun() tells whether BEGIN ran.
  explicit PgTransaction(PgConnection& db, const std::string& characteristics = "");
  ~PgTransaction();
  PgTransaction(const PgTransaction&) = delete;
  PgTransaction& operator=(const PgTransaction&) = delete;

  const PgResult& begun() const { return begun_; }
  // COMMIT; after it, ending rolls nothing back, whatever its outcome.
  PgResult commit();

 private:
  PgConnection& db_;
  PgResult begun_;
  bool open_ = false;
};

}  // namespace controller::farm
