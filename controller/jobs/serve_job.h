// The serve job: keeps the agent connected, prints what it sends and sends
// each line of standard input as one message.
#pragma once

#include "controller/jobs/job_context.h"

namespace controller {

// Runs until a signal arrives on job.signals; `inputFd` (standard input) is
// read line by line, each line converted to GB18030 and sent as it is.
// Returns kExitOk when stopped by a signal.
int runServe(JobContext& job, int inputFd);

}  // namespace controller
