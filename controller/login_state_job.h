// The login-state job: one A0010 task and its answer.
#pragma once

#include <string>

#include "controller/job_context.h"

namespace controller {

// Waits for the agent, sends "A0010$<url>$" and prints "logged in: <nick>"
// or "not logged in". `url` is UTF-8 and must pass isTaskUrl. Returns the
// exit code: kExitOk (logged in), kExitLoggedOut (not logged in),
// kExitTimeLimit, or the code of a failed wait.
int runLoginState(JobContext& job, const std::string& url);

}  // namespace controller
