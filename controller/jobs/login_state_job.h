// The login-state job: one A0010 task and its answer.
#pragma once

#include <string>

#include "controller/jobs/job_context.h"

namespace controller {

enum class LoginOutcome { kLoggedIn, kNotLoggedIn, kNoAnswer, kInterrupted, kAgentGone };

// Sends "A0010$<url>$" to the connected agent and waits up to the job's
// timeout for its answer; other answers (of earlier page tasks) are skipped.
// `url` is UTF-8 and must pass checkTaskUrl; `nickname` receives the nickname
// (GB18030) when logged in. Prints nothing but --verbose lines.
LoginOutcome askLoginState(JobContext& job, const std::string& url, std::string& nickname);

// Waits for the agent, asks as above and prints "logged in: <nick>" or "not
// logged in". Ok when logged in; kLoggedOut (not logged in, nothing more to
// say), kTimeLimit, kAgentGone, or the failure of the wait.
Status runLoginState(JobContext& job, const std::string& url);

}  // namespace controller
