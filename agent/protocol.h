// The messages between the agent and the controller: built for sending,
// taken apart when received. Texts are ANSI code page bytes; a message has no
// framing beyond its "$"-separated fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

// --- Messages from the agent ---
std::string registrationMessage(int processId);       // "jr4321"
std::string pollMessage();                            // "A0000$"
std::string notLoggedInMessage();                     // "A0010$0"
std::string loggedInMessage(std::string_view nick);   // "A0010$1$<nick>$"
// "A0020$1$<byte length>$<html>$": a reader takes the length's bytes as the
// HTML, which may itself hold "$".
std::string pageMessage(std::string_view html);
std::string loggedOutMessage();                       // "A0020$9$"

// --- Messages from the controller ---
// The received bytes up to, not including, the first zero byte.
std::string receivedText(std::string_view bytes);
// The "$"-separated fields of a received text (splitText at "$").
std::vector<std::string> messageFields(std::string_view text);

// What field 0 asks for, compared byte for byte.
enum class MessageKind {
  kNone,         // no field 0: an empty message
  kPoll,         // "A0000"
  kLoginState,   // "A0010" or "A0000|A0010"
  kSearchPage,   // "A0020" or "A0000|A0020"
  kUnknown,      // anything else
};
MessageKind messageKind(const std::vector<std::string>& fields);

struct LoginStateRequest {
  std::string url;
};
struct SearchPageRequest {
  std::string url;
  std::string page;  // decimal, "1" for the first page
};
// The task request a message carries; nullopt when it is of another kind or lacks a
// field its kind needs (no field past the last one is read).
std::optional<LoginStateRequest> loginStateRequest(const std::vector<std::string>& fields);
std::optional<SearchPageRequest> searchPageRequest(const std::vector<std::string>& fields);

}  // namespace agent
