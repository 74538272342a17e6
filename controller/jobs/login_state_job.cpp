#include "controller/jobs/login_state_job.h"

#include "base/codepage.h"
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

Status runLoginState(JobContext& job, const std::string& url) {
  if (Status waited = waitForAgent(job); !waited.ok()) return waited;
  std::string nickname;
  switch (askLoginState(job, url, nickname)) {
    case LoginOutcome::kNoAnswer:
      return {StatusKind::kTimeLimit,
              "no answer to the login-state task within " + secondsText(job.timeout) +
                  " s (the page showed neither \"退出\" nor \"亲，请登录\", or it never finished loading)"};
    case LoginOutcome::kInterrupted:
      return {StatusKind::kInterrupted, "interrupted"};
    case LoginOutcome::kAgentGone:
      return {StatusKind::kAgentGone, "the agent closed its connection and did not come back"};
    case LoginOutcome::kLoggedIn:
      if (nickname.empty()) job.out << "logged in (the page shows no nickname)\n";
      else job.out << "logged in: " << printable(nickname) << "\n";
      return {};
    case LoginOutcome::kNotLoggedIn:
      // The answer itself, on standard output, is all there is to say.
      job.out << "not logged in\n";
      return {StatusKind::kLoggedOut, ""};
  }
  return Status::failure("the login-state task ended without an outcome");
}

}  // namespace controller
