// A channel: where a watch's digests go, and how. Kept in farm.channels;
// its secret (a webhook's signing key, an SMTP password) is never stored
// there, only where to read it at sending time: a file or an environment
// variable of the sending process.
#pragma once

#include <optional>
#include <string>

#include "controller/status/status.h"

namespace controller::farm {

enum class ChannelKind {
  kWebhook,  // POST of a JSON document, signed when it has a secret
  kText,     // POST of plain text, as phone push services take it
  kChat,     // POST of a chat bot's markdown message
  kEmail,    // SMTP
};

// Stands in an HTTP target for the channel's secret, put in at sending time
// ("https://bots.example/send?key={secret}").
inline constexpr const char* kSecretMark = "{secret}";

const char* channelKindName(ChannelKind kind);
std::optional<ChannelKind> channelKindNamed(const std::string& name);

struct Channel {
  std::string name;
  ChannelKind kind = ChannelKind::kWebhook;
  std::string target;      // http(s) URL, perhaps holding kSecretMark; email: smtp(s)://[user@]host[:port]
  std::string secretFile;  // "" when none
  std::string secretEnv;   // "" when none
  std::string mailFrom, mailTo;  // email
  int maxItems = 20;       // items listed in one message; the rest as "and N more"
};

// Reads the channel's secret: "" without one. Fails (kFailure) with a reason
// (which never holds the secret) when the file or variable cannot be read.
StatusOr<std::string> readChannelSecret(const Channel& channel);

// Checks what `channel add` takes: the target's scheme for the kind, the
// addresses of an e-mail channel. Fails (kUsage) with a reason.
Status checkChannel(const Channel& channel);

}  // namespace controller::farm
