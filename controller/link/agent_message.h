// AgentMessage: one message the agent sent, as the stream reader cut it out.
#pragma once

#include <cstdint>
#include <string>

namespace controller {

enum class AgentMessageKind {
  kRegistration,  // "jr" and the process id; text holds the digits
  kPoll,          // "A0000$"
  kNotLoggedIn,   // "A0010$0"
  kLoggedIn,      // "A0010$1$<nick>$"; text holds the nickname (GB18030)
  kPage,          // "A0020$1$<L>$<H>$"; text holds H (GB18030), length L
  kLoggedOut,     // "A0020$9$"
  kText,          // bytes that are no known message: manual text or garbage
  kBadPage,       // a page answer whose length L did not fit its bytes
};

struct AgentMessage {
  AgentMessageKind kind = AgentMessageKind::kText;
  std::string text;
  // The length field of a page answer (kPage, kBadPage); 0 otherwise.
  uint64_t declaredLength = 0;
};

// A short English name of the kind, for logs ("poll", "page", ...).
const char* kindName(AgentMessageKind kind);

}  // namespace controller
