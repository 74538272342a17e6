#include "controller/farm/watch/watch_options.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "base/number_text.h"
#include "controller/farm/notify/channel.h"
#include "controller/farm/watch/alert_rules.h"

namespace controller::farm {
namespace {

bool parseClock(const std::string& text, std::string& clock) {
  if (text.size() != 5 || text[2] != ':') return false;
  std::optional<long> hours = base::parseDecimal(text.substr(0, 2), 0, 23);
  std::optional<long> minutes = base::parseDecimal(text.substr(3, 2), 0, 59);
  if (!hours || !minutes) return false;
  clock = text;
  return true;
}

}  // namespace

bool isZoneName(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '/' && c != '_' && c != '-' && c != '+') return false;
  return true;
}

bool isChannelName(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text)
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

bool parseChannelList(const std::string& text, std::vector<std::string>& names) {
  names.clear();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(start, end - start);
    if (!isChannelName(name)) return false;
    names.push_back(name);
    start = end + 1;
  }
  return true;
}

StatusOr<std::string> canonicalAlerts(const std::string& text) {
  const StatusOr<std::vector<AlertRule>> rules = parseAlertRules(text);
  if (!rules.ok()) return rules.status();
  return alertRulesText(*rules);
}

bool parseHours(const std::string& text, std::string& from, std::string& to) {
  const size_t dash = text.find('-');
  return dash != std::string::npos && parseClock(text.substr(0, dash), from) && parseClock(text.substr(dash + 1), to) &&
         from != to;
}

bool parseDuration(const std::string& text, long long& seconds) {
  if (text.empty() || text.size() > 20) return false;
  long long total = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == at || digits >= text.size()) return false;
    std::optional<long> number = base::parseDecimal(std::string_view(text).substr(at, digits - at), 0, 100000000);
    if (!number) return false;
    const char unit = text[digits];
    const long long scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    if (scale == 0) return false;
    total += *number * scale;
    at = digits + 1;
  }
  if (total > 366LL * 86400) return false;
  seconds = total;
  return true;
}

std::string machineTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (name.rfind("/usr/share/zoneinfo/", 0) == 0) name.erase(0, 20);
    if (isZoneName(name)) return name;
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  if (file && std::getline(file, name) && isZoneName(name)) return name;
  char target[PATH_MAX] = {};
  const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    const std::string path(target, static_cast<size_t>(n));
    const size_t at = path.find("zoneinfo/");
    if (at != std::string::npos && isZoneName(path.substr(at + 9))) return path.substr(at + 9);
  }
  return "UTC";
}

Status checkWatchOptions(const WatchOptions& options) {
  auto fail = [](std::string why) { return Status::usage(std::move(why)); };
  if (options.command == WatchCommand::kWatchAdd && options.jitterSeconds >= options.everySeconds)
    return fail("--jitter must be shorter than --every");
  if (options.command == WatchCommand::kChannelAdd) {
    Channel channel;
    channel.name = options.name;
    channel.kind = channelKindNamed(options.kind).value_or(ChannelKind::kWebhook);
    channel.target = options.target;
    channel.secretFile = options.secretFile;
    channel.secretEnv = options.secretEnv;
    channel.mailFrom = options.mailFrom;
    channel.mailTo = options.mailTo;
    if (Status checked = checkChannel(channel); !checked.ok()) return checked;
    // user:password@host: a password stays off command lines.
    const size_t host = options.target.find("://");
    const size_t at = options.target.find('@', host == std::string::npos ? 0 : host + 3);
    const size_t colon = options.target.find(':', host == std::string::npos ? 0 : host + 3);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
      return fail("--target may not hold a password; give it by --secret-file or --secret-env");
  }
  return {};
}

}  // namespace controller::farm
