#include "controller/login_state_job.h"

#include "controller/exit_codes.h"
#include "base/codepage.h"

namespace controller {

int runLoginState(JobContext& job, const std::string& url) {
  int code = waitForAgent(job);
  if (code != kExitOk) return code;
  job.link.send("A0010$" + base::utf8ToAnsi(url) + "$");
  const Clock::time_point deadline = Clock::now() + job.timeout;
  for (;;) {
    AgentMessage answer;
    switch (nextAnswer(job, deadline, answer)) {
      case AnswerOutcome::kTimeout:
        job.err << "no answer to the login-state task within " << secondsText(job.timeout)
                << " s (the page showed neither \"退出\" nor \"亲，请登录\", or it never finished loading)\n";
        return kExitTimeLimit;
      case AnswerOutcome::kInterrupted:
        job.err << "interrupted\n";
        return kExitInterrupted;
      case AnswerOutcome::kAgentGone:
        job.err << "the agent closed its connection and did not come back\n";
        return kExitAgentGone;
      case AnswerOutcome::kAnswer:
        break;
    }
    if (answer.kind == AgentMessageKind::kLoggedIn) {
      if (answer.text.empty()) job.out << "logged in (the page shows no nickname)\n";
      else job.out << "logged in: " << printable(answer.text) << "\n";
      return kExitOk;
    }
    if (answer.kind == AgentMessageKind::kNotLoggedIn) {
      job.out << "not logged in\n";
      return kExitLoggedOut;
    }
    // A page or logged-out answer belongs to an earlier search task.
    if (job.verbose) job.err << "[link] ignored a " << kindName(answer.kind) << " answer\n";
  }
}

}  // namespace controller
