#include "controller/jobs/login_state_job.h"

#include "base/codepage.h"
#include "controller/exit_codes.h"
#include "controller/link/agent_protocol.h"

namespace controller {

LoginOutcome askLoginState(JobContext& job, const std::string& url, std::string& nickname) {
  job.link.send(protocol::loginStateTask(base::utf8ToAnsi(url)));
  const Clock::time_point deadline = Clock::now() + job.timeout;
  for (;;) {
    AgentMessage answer;
    switch (nextAnswer(job, deadline, answer)) {
      case AnswerOutcome::kTimeout:
        return LoginOutcome::kNoAnswer;
      case AnswerOutcome::kInterrupted:
        return LoginOutcome::kInterrupted;
      case AnswerOutcome::kAgentGone:
        return LoginOutcome::kAgentGone;
      case AnswerOutcome::kAnswer:
        break;
    }
    if (answer.kind == AgentMessageKind::kLoggedIn) {
      nickname = std::move(answer.text);
      return LoginOutcome::kLoggedIn;
    }
    if (answer.kind == AgentMessageKind::kNotLoggedIn) return LoginOutcome::kNotLoggedIn;
    // A page or logged-out answer belongs to an earlier search task.
    if (job.verbose) job.err << "[link] ignored a " << kindName(answer.kind) << " answer\n";
  }
}

int runLoginState(JobContext& job, const std::string& url) {
  int code = waitForAgent(job);
  if (code != kExitOk) return code;
  std::string nickname;
  switch (askLoginState(job, url, nickname)) {
    case LoginOutcome::kNoAnswer:
      job.err << "no answer to the login-state task within " << secondsText(job.timeout)
              << " s (the page showed neither \"退出\" nor \"亲，请登录\", or it never finished loading)\n";
      return kExitTimeLimit;
    case LoginOutcome::kInterrupted:
      job.err << "interrupted\n";
      return kExitInterrupted;
    case LoginOutcome::kAgentGone:
      job.err << "the agent closed its connection and did not come back\n";
      return kExitAgentGone;
    case LoginOutcome::kLoggedIn:
      if (nickname.empty()) job.out << "logged in (the page shows no nickname)\n";
      else job.out << "logged in: " << printable(nickname) << "\n";
      return kExitOk;
    case LoginOutcome::kNotLoggedIn:
      job.out << "not logged in\n";
      return kExitLoggedOut;
  }
  return kExitFailure;
}

}  // namespace controller
