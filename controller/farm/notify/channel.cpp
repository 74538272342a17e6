#include "controller/farm/notify/channel.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace controller::farm {
namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isAddress(const std::string& text) {
  const size_t at = text.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= text.size() || text.size() > 254) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == '"') return false;
  return true;
}

bool hasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

const char* channelKindName(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::kWebhook:
      return "webhook";
    case ChannelKind::kText:
      return "text";
    case ChannelKind::kChat:
      return "chat";
    case ChannelKind::kEmail:
      return "email";
  }
  return "?";
}

std::optional<ChannelKind> channelKindNamed(const std::string& name) {
  for (ChannelKind kind : {ChannelKind::kWebhook, ChannelKind::kText, ChannelKind::kChat, ChannelKind::kEmail})
    if (name == channelKindName(kind)) return kind;
  return std::nullopt;
}

StatusOr<std::string> readChannelSecret(const Channel& channel) {
  if (!channel.secretEnv.empty()) {
    const char* value = std::getenv(channel.secretEnv.c_str());
    if (!value || !*value) {
      return Status::failure("channel " + channel.name + ": the environment variable " + channel.secretEnv +
                             " is not set");
    }
    return std::string(value);
  }
  if (channel.secretFile.empty()) return std::string();
  std::ifstream file(channel.secretFile, std::ios::binary);
  std::ostringstream text;
  if (!file || !(text << file.rdbuf())) {
    return Status::failure("channel " + channel.name + ": cannot read its secret file " + channel.secretFile);
  }
  std::string secret = text.str();
  // One line, as editors leave it: the line break is no part of the secret.
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
  if (secret.empty()) {
    return Status::failure("channel " + channel.name + ": its secret file " + channel.secretFile + " is empty");
  }
  return secret;
}

Status checkChannel(const Channel& channel) {
  auto fail = [](std::string why) { return Status::usage(std::move(why)); };
  if (hasControl(channel.target) || channel.target.find(' ') != std::string::npos)
    return fail("--target may not hold spaces or control characters");
  if (channel.kind == ChannelKind::kEmail) {
    if (!startsWith(channel.target, "smtp://") && !startsWith(channel.target, "smtps://"))
      return fail("an email channel's --target is smtp://[user@]host[:port] or smtps://...");
    if (!isAddress(channel.mailFrom)) return fail("an email channel needs --from ADDRESS");
    if (!isAddress(channel.mailTo)) return fail("an email channel needs --to ADDRESS");
  } else {
    if (!startsWith(channel.target, "http://") && !startsWith(channel.target, "https://"))
      return fail(std::string("a ") + channelKindName(channel.kind) + " channel's --target is an http:// or https:// URL");
    if (!channel.mailFrom.empty() || !channel.mailTo.empty()) return fail("--from and --to are for email channels");
  }
  if (channel.target.find("://", 0) + 3 >= channel.target.size()) return fail("--target names no host");
  if (!channel.secretFile.empty() && !channel.secretEnv.empty())
    return fail("give the secret by --secret-file or --secret-env, not both");
  if (channel.target.find(kSecretMark) != std::string::npos &&
      (channel.kind == ChannelKind::kEmail || (channel.secretFile.empty() && channel.secretEnv.empty())))
    return fail(std::string(kSecretMark) + " in --target stands for the secret of --secret-file or --secret-env");
  return {};
}

}  // namespace controller::farm
