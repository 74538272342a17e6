#include "controller/farm/pg_connection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace controller::farm {
namespace {

// libpq's messages end with a line break; ours do not.
std::string trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

PgResult::PgResult(pg_result* result, std::string error, bool connectionLost)
    : result_(result), error_(std::move(error)), connectionLost_(connectionLost) {
  // Without a PGresult, ok_ stays false and the message passed in stands; the accessors then
  // report no rows.
  if (!result_) return;
  ExecStatusType status = PQresultStatus(result_);
  ok_ = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok_ && error_.empty()) error_ = trimmed(PQresultErrorMessage(result_));
}

PgResult::PgResult(PgResult&& other) noexcept
    : result_(std::exchange(other.result_, nullptr)),
      error_(std::move(other.error_)),
      ok_(other.ok_),
      connectionLost_(other.connectionLost_) {}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    // The result held so far is freed before the new one is taken over. The self-assignment check
    // above keeps this from freeing the very result being moved.
    if (result_) PQclear(result_);
    result_ = std::exchange(other.result_, nullptr);
    error_ = std::move(other.error_);
    ok_ = other.ok_;
    connectionLost_ = other.connectionLost_;
  }
  return *this;
}

PgResult::~PgResult() {
  if (result_) PQclear(result_);
}

std::string PgResult::sqlState() const {
  const char* state = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

// A failed statement has 0 rows, which makes isNull() true for its cells, so text() gives "" and
// number() gives 0. Callers must check ok() to tell failure from empty data.
int PgResult::rows() const { return ok_ ? PQntuples(result_) : 0; }

long long PgResult::affected() const { return ok_ ? std::strtoll(PQcmdTuples(result_), nullptr, 10) : 0; }

bool PgResult::isNull(int row, int column) const {
  return row >= rows() || column >= PQnfields(result_) || PQgetisnull(result_, row, column);
}

std::string PgResult::text(int row, int column) const {
  if (isNull(row, column)) return {};
  return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
}

std::optional<std::string> PgResult::optionalText(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  return text(row, column);
}

long long PgResult::number(int row, int column) const {
  if (isNull(row, column)) return 0;
  // Parsing stops at the first character that is not part of a whole number, so "12.5" reads as
  // 12.
  return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

std::optional<double> PgResult::real(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  const char* text = PQgetvalue(result_, row, column);
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') return std::nullopt;
  return value;
}

PgConnection::PgConnection() = default;

PgConnection::~PgConnection() { close(); }

Status PgConnection::checkConnectionString(const std::string& conninfo) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
  if (!options) {
    Status refused = Status::usage("not a valid connection string: " +
                                   (message ? trimmed(message) : std::string("out of memory")));
    PQfreemem(message);
    return refused;
  }
  bool password = false;
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (std::strcmp(option->keyword, "password") == 0 && option->val && option->val[0]) password = true;
  }
  PQconninfoFree(options);
  if (password) {
    return Status::usage(
        "the connection string holds a password; give it in PGPASSWORD or ~/.pgpass instead, so that it stays "
        "off command lines and out of logs");
  }
  return {};
}

Status PgConnection::open(const std::string& conninfo) {
  close();
  // Later entries win over what the string says, earlier ones are defaults:
  // the string's own connect_timeout is kept, the encoding is always ours.
  const char* keywords[] = {"fallback_application_name", "connect_timeout", "dbname", "client_encoding", nullptr};
  const char* values[] = {"controller", "10", conninfo.c_str(), "UTF8", nullptr};
  connection_ = PQconnectdbParams(keywords, values, 1);
  if (connection_ && PQstatus(connection_) == CONNECTION_OK) {
    // Notices (such as "relation already exists, skipping") are not ours to print.
    PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    return {};
  }
  Status refused = Status::database(connection_ ? trimmed(PQerrorMessage(connection_)) : "out of memory");
  close();
  return refused;
}

void PgConnection::close() {
  if (connection_) PQfinish(connection_);
  connection_ = nullptr;
}

bool PgConnection::usable() const { return connection_ && PQstatus(connection_) == CONNECTION_OK; }

PgResult PgConnection::exec(std::string_view sql, std::initializer_list<PgValue> params) {
  return exec(sql, std::vector<PgValue>(params));
}

PgResult PgConnection::exec(std::string_view sql, const std::vector<PgValue>& params) {
  if (!connection_) return PgResult(nullptr, "not connected to the database", true);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const PgValue& value : params) values.push_back(value.data());
  std::string statement(sql);
  // The pointers in values refer to strings inside params, which must live until this call
  // returns; a null pointer binds SQL NULL. No parameter types are given, so the server infers
  // them, which is why some statements cast, as in $3::bigint. The last 0 asks for results as
  // text, which number() relies on.
  return outcomeOf(PQexecParams(connection_, statement.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
}

PgResult PgConnection::execScript(const std::string& sql) {
  if (!connection_) return PgResult(nullptr, "not connected to the database", true);
  // PQexec accepts several statements at once and runs them as one transaction unless the script
  // has its own BEGIN or COMMIT. Only the last result comes back.
  return outcomeOf(PQexec(connection_, sql.c_str()));
}

PgResult PgConnection::outcomeOf(pg_result* result) {
  const bool lost = PQstatus(connection_) != CONNECTION_OK;
  std::string error;
  if (!result) error = trimmed(PQerrorMessage(connection_));
  PgResult outcome(result, std::move(error), lost);
  // Status and message were read before this point because closing frees the connection. The
  // PGresult does not depend on it and stays readable.
  if (!outcome.ok() && lost) close();
  return outcome;
}

int PgConnection::socket() const { return connection_ ? PQsocket(connection_) : -1; }

std::vector<std::string> PgConnection::takeNotifications() {
  std::vector<std::string> channels;
  if (!connection_) return channels;
  // Takes in what has arrived without waiting for more; PQnotifies below only hands out messages
  // already read.
  if (!PQconsumeInput(connection_) || PQstatus(connection_) != CONNECTION_OK) {
    close();
    return channels;
  }
  while (PGnotify* notify = PQnotifies(connection_)) {
    channels.emplace_back(notify->relname);
    PQfreemem(notify);
  }
  return channels;
}

int PgConnection::serverVersion() const { return connection_ ? PQserverVersion(connection_) : 0; }

PgTransaction::PgTransaction(PgConnection& db, const std::string& characteristics)
    : db_(db), begun_(db.execScript(characteristics.empty() ? "BEGIN" : "BEGIN " + characteristics)) {
  open_ = begun_.ok();
}

PgTransaction::~PgTransaction() {
  if (open_) db_.execScript("ROLLBACK");
}

PgResult PgTransaction::commit() {
  open_ = false;
  return db_.execScript("COMMIT");
}

}  // namespace controller::farm
