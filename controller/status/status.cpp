#include "controller/status/status.h"

namespace controller {

Status::Status(StatusKind kind, std::string message) {
  if (kind != StatusKind::kOk) failure_ = std::make_shared<const Failure>(Failure{kind, std::move(message)});
}

const std::string& Status::message() const {
  static const std::string kNone;
  return failure_ ? failure_->message : kNone;
}

std::string Status::toString() const {
  if (!failure_) return "ok";
  return failure_->message.empty() ? "failed" : failure_->message;
}

Status Status::prefixed(const std::string& context) const {
  if (!failure_) return *this;
  return Status(failure_->kind, context + failure_->message);
}

Status& Status::addLine(const std::string& line) {
  if (!failure_ || line.empty()) return *this;
  const std::string& message = failure_->message;
  failure_ = std::make_shared<const Failure>(Failure{failure_->kind, message.empty() ? line : message + "\n" + line});
  return *this;
}

}  // namespace controller
