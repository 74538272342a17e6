// The serve job: keeps the agent connected, prints what it sends and sends
// each line of standard input as one message.
#pragma once

#include "controller/jobs/job_context.h"

namespace controller {

// Runs until a signal arrives on job.signals or `inputFd` (standard input)
// ends; it is read line by line, each line converted to GB18030 and sent as
// it is. At the end of the input the lines queued still go out (the agent
// gets job.wait to connect for them) and their answers get job.timeout to
// come. Ok (unanswered messages are only told), or kNeverConnected when
// lines were left unsent.
Status runServe(JobContext& job, int inputFd);

}  // namespace controller
