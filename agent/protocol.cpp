/*
 * Builds and takes apart the controller's text messages. Received bytes pass through receivedText
 * and messageFields; the request parsers then check the kind themselves, so they accept any field
 * list, even an empty one.
 */
#include "agent/protocol.h"

#include "agent/text_helpers.h"

namespace agent {

std::string registrationMessage(int processId) { return "jr" + numberText(processId); }

std::string pollMessage() { return "A0000$"; }

std::string notLoggedInMessage() { return "A0010$0"; }

std::string loggedInMessage(std::string_view nick) { return "A0010$1$" + std::string(nick) + "$"; }

// The length counts bytes of the HTML alone: "ab$c" becomes "A0020$1$4$ab$c$".
std::string pageMessage(std::string_view html) {
  return "A0020$1$" + numberText(textLength(html)) + "$" + std::string(html) + "$";
}

std::string loggedOutMessage() { return "A0020$9$"; }

// Without a zero byte find gives npos, and substr then keeps the whole input.
std::string receivedText(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

std::vector<std::string> messageFields(std::string_view text) { return splitText(text, "$"); }

MessageKind messageKind(const std::vector<std::string>& fields) {
  if (fields.empty()) return MessageKind::kNone;
  const std::string& kind = fields[0];
  if (kind == "A0000") return MessageKind::kPoll;
  if (kind == "A0010" || kind == "A0000|A0010") return MessageKind::kLoginState;
  if (kind == "A0020" || kind == "A0000|A0020") return MessageKind::kSearchPage;
  return MessageKind::kUnknown;
}

std::optional<LoginStateRequest> loginStateRequest(const std::vector<std::string>& fields) {
  if (messageKind(fields) != MessageKind::kLoginState || fields.size() < 2) return std::nullopt;
  return LoginStateRequest{fields[1]};
}

std::optional<SearchPageRequest> searchPageRequest(const std::vector<std::string>& fields) {
  // "A0020$u$" splits into two fields only and is refused; "A0020$u$2" has the three needed, and
  // further fields are ignored.
  if (messageKind(fields) != MessageKind::kSearchPage || fields.size() < 3) return std::nullopt;
  return SearchPageRequest{fields[1], fields[2]};
}

}  // namespace agent
