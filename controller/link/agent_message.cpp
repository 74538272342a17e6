#include "controller/link/agent_message.h"

namespace controller {

const char* kindName(AgentMessageKind kind) {
  switch (kind) {
    case AgentMessageKind::kRegistration: return "registration";
    case AgentMessageKind::kPoll: return "poll";
    case AgentMessageKind::kNotLoggedIn: return "not logged in";
    case AgentMessageKind::kLoggedIn: return "logged in";
    case AgentMessageKind::kPage: return "page";
    case AgentMessageKind::kLoggedOut: return "logged out";
    case AgentMessageKind::kText: return "text";
    case AgentMessageKind::kBadPage: return "bad page";
  }
  return "?";
}

}  // namespace controller
