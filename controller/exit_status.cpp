#include "controller/exit_status.h"

#include "controller/exit_codes.h"

namespace controller {

int exitCodeOf(StatusKind kind) {
  switch (kind) {
    case StatusKind::kOk:
      return kExitOk;
    case StatusKind::kFailure:
      return kExitFailure;
    case StatusKind::kUsage:
      return kExitUsage;
    case StatusKind::kNeverConnected:
      return kExitNeverConnected;
    case StatusKind::kLoggedOut:
      return kExitLoggedOut;
    case StatusKind::kTimeLimit:
      return kExitTimeLimit;
    case StatusKind::kAgentGone:
      return kExitAgentGone;
    case StatusKind::kOutputError:
      return kExitOutputError;
    case StatusKind::kNoItems:
      return kExitNoItems;
    case StatusKind::kVerification:
      return kExitVerification;
    case StatusKind::kDatabase:
      return kExitDatabase;
    case StatusKind::kNoSuchJob:
      return kExitNoSuchJob;
    case StatusKind::kInterrupted:
      return kExitInterrupted;
  }
  return kExitFailure;
}

int exitWith(const Status& status, std::ostream& err) {
  // The fault's line says it is one; an interruption was asked for.
  const char* level = status.kind() == StatusKind::kInterrupted ? "" : "error: ";
  if (!status.message().empty()) err << level << status.message() << "\n" << std::flush;
  return exitCodeOf(status.kind());
}

}  // namespace controller
