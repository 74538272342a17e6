// How the controller's functions fail: a Status is ok or names what went
// wrong (its kind) with the text to tell the user. StatusOr<T> is a value or
// the Status of why there is none. main turns a kind into the exit code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace controller {

// What went wrong; each kind has its exit code (exit_status.h).
enum class StatusKind {
  kOk,
  kFailure,         // cannot listen, or another start-up failure
  kUsage,           // bad command line, rules, folder or farm request
  kNeverConnected,  // the agent did not connect (or poll) in time
  kLoggedOut,       // the marketplace session is not logged in
  kTimeLimit,       // no answer in time
  kAgentGone,       // the agent closed its connection and did not come back
  kOutputError,     // a file could not be written (or read)
  kNoItems,         // a listing page yielded no items with the rules
  kVerification,    // a verification page was not solved in time
  kDatabase,        // the farm's database failed or holds no farm tables
  kNoSuchJob,       // no farm job (or watch) of that id
  kInterrupted,     // SIGINT or SIGTERM
};

class [[nodiscard]] Status {
 public:
  // Ok.
  Status() = default;
  // `message` is the whole text to tell, one or more lines without the last
  // line end; it may be empty when there is nothing more to say.
  Status(StatusKind kind, std::string message);

  static Status failure(std::string message) { return {StatusKind::kFailure, std::move(message)}; }
  static Status usage(std::string message) { return {StatusKind::kUsage, std::move(message)}; }
  static Status outputError(std::string message) { return {StatusKind::kOutputError, std::move(message)}; }
  static Status database(std::string message) { return {StatusKind::kDatabase, std::move(message)}; }
  static Status noSuchJob(std::string message) { return {StatusKind::kNoSuchJob, std::move(message)}; }

  bool ok() const { return !failure_; }
  StatusKind kind() const { return failure_ ? failure_->kind : StatusKind::kOk; }
  // "" when ok.
  const std::string& message() const;
  // "ok", or the message ("failed" when it is empty): for logs and tests.
  std::string toString() const;

  // The same kind with `context` before the message ("page 3: " + ...).
  Status prefixed(const std::string& context) const;
  // Another line after the message (a note on what is kept, a second
  // fault); nothing for an ok Status or an empty line.
  Status& addLine(const std::string& line);

 private:
  struct Failure {
    StatusKind kind;
    std::string message;
  };
  // Null when ok: an ok Status holds no string.
  std::shared_ptr<const Failure> failure_;
};

// A value of type T, or the Status saying why there is none.
template <typename T>
class [[nodiscard]] StatusOr {
 public:
  StatusOr(T value) : value_(std::move(value)) {}  // NOLINT: a value converts
  // `status` must not be ok.
  StatusOr(Status status) : status_(std::move(status)) {  // NOLINT: a failure converts
    if (status_.ok()) status_ = Status::failure("internal error: an ok Status in place of a value");
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  // Only when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return *std::move(value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  // The value, or `fallback` when there is none.
  T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace controller
