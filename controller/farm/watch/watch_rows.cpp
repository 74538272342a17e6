#include "controller/farm/watch/watch_rows.h"

#include "base/command_line/option_values.h"
#include "controller/farm/farm_options.h"
#include "controller/farm/notify/channel.h"
#include "controller/farm/watch/alert_rules.h"
#include "controller/items/url_text.h"

namespace controller::farm {
namespace {

using base::cli::echo;
using base::cli::flag;
using base::cli::nonEmptyText;
using base::cli::TakeValue;
using base::cli::wholeNumber;

// A reader from a check: `test` says whether the value is usable and takes it.
TakeValue checked(std::function<bool(const std::string&)> test, std::string wanted) {
  return [test = std::move(test), wanted = std::move(wanted)](const std::string& name, const std::string& value,
                                                              std::string* error) {
    if (test(value)) return true;
    *error = name + " takes " + wanted + ", not " + echo(value);
    return false;
  };
}

TakeValue duration(long long& target, bool zeroAllowed) {
  return checked(
      [&target, zeroAllowed](const std::string& value) {
        long long seconds = 0;
        if (!parseDuration(value, seconds) || (!zeroAllowed && seconds == 0)) return false;
        target = seconds;
        return true;
      },
      "a duration such as 30m, 6h or 1d");
}

TakeValue printableName(std::string& target) {
  return checked(
      [&target](const std::string& value) {
        if (value.empty() || value.size() > 200 || value.front() == ' ' || value.back() == ' ') return false;
        for (unsigned char c : value)
          if (c < 0x20 || c == 0x7F) return false;
        target = value;
        return true;
      },
      "a name of 1 to 200 printable characters");
}

TakeValue optionalName(std::optional<std::string>& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    std::string text;
    if (!printableName(text)(name, value, error)) return false;
    target = text;
    return true;
  };
}

TakeValue id(long long& target, const char* what) {
  return checked(
      [&target](const std::string& value) {
        std::optional<long> number = base::parseDecimal(value, 1, 999999999999L);
        if (number) target = *number;
        return number.has_value();
      },
      what);
}

TakeValue withReason(std::function<bool(const std::string&, std::string*)> take) {
  return [take = std::move(take)](const std::string& name, const std::string& value, std::string* error) {
    std::string why;
    if (take(value, &why)) return true;
    *error = name + ": " + why;
    return false;
  };
}

}  // namespace

void addWatchRows(base::cli::Program& program, WatchOptions& w) {
  using F = FarmCommand;
  const std::vector<base::cli::Command> commands = {
      {.path = "farm watch",
       .id = int(F::kWatchList),
       .usage = "farm watch add|list|show|pause|resume|remove --db URL ...",
       .help = "Searches that run on a schedule. Each due tick of a watch becomes one farm job (the watch's run), "
               "taken by the running \"farm work\" processes in their idle moments; ticks missed while no worker "
               "ran make one run, and a watch whose last run has not ended waits for it. Every item of a complete "
               "run (every page stored, none without items, not far fewer items than the last complete run) is "
               "kept, and the run's changes against the last complete run are alerted: one digest per run and "
               "channel, delivered once through an outbox in the database by the workers (or \"farm notify\")."},
      {.path = "farm watch add",
       .id = int(F::kWatchAdd),
       .usage = "farm watch add --db URL --url SEARCH_URL --pages N --every DURATION [--jitter DURATION]\n"
                "       [--hours HH:MM-HH:MM] [--tz ZONE] [--account NAME] [--priority P] [--name TEXT]\n"
                "       [--alert RULES] [--notify CHANNELS] [--min-change N%|N] [--gone-after K]\n"
                "       [--alert-first-run]",
       .help = "Adds a watch and prints its id; its first run is due at once (or at the start of its window).",
       .needs = {"--url", "--pages", "--every"}},
      {.path = "farm watch list",
       .id = int(F::kWatchList),
       .usage = "farm watch list --db URL",
       .help = "Every watch: its state, schedule, next run and last run."},
      {.path = "farm watch show",
       .id = int(F::kWatchShow),
       .usage = "farm watch show --db URL ID",
       .help = "One watch: its settings, items seen and gone, and its last ten runs with what was sent.",
       .positionals = {{"ID", "a watch id", id(w.watch, "a watch id")}}},
      {.path = "farm watch pause",
       .id = int(F::kWatchPause),
       .usage = "farm watch pause --db URL ID",
       .help = "Stops the watch's runs until it is resumed.",
       .positionals = {{"ID", "a watch id", id(w.watch, "a watch id")}}},
      {.path = "farm watch resume",
       .id = int(F::kWatchResume),
       .usage = "farm watch resume --db URL ID",
       .help = "Runs a paused watch again, from its next step.",
       .positionals = {{"ID", "a watch id", id(w.watch, "a watch id")}}},
      {.path = "farm watch remove",
       .id = int(F::kWatchRemove),
       .usage = "farm watch remove --db URL ID [--purge]",
       .help = "Ends the watch; its history stays unless --purge.",
       .positionals = {{"ID", "a watch id", id(w.watch, "a watch id")}}},
      {.path = "farm channel",
       .id = int(F::kChannelList),
       .usage = "farm channel add|list|remove --db URL ...",
       .help = "Where the watches' digests go."},
      {.path = "farm channel add",
       .id = int(F::kChannelAdd),
       .usage = "farm channel add --db URL --name NAME --kind webhook|text|chat|email --target URL\n"
                "       [--secret-file FILE | --secret-env NAME] [--from ADDRESS --to ADDRESS] [--max-items N]",
       .help = "Adds a channel of --kind: webhook POSTs a JSON document (signed with X-Signature-256: sha256=HMAC-SHA256 of the body when "
               "it has a secret), text POSTs plain text (as phone push services take it), chat POSTs a chat "
               "bot's markdown message ({\"msgtype\":\"markdown\",...}), email sends over SMTP to --to from --from "
               "(--target smtp://[user@]host[:port], or smtps://). Every message carries an Idempotency-Key (the "
               "mail's Message-ID) that stays the same when a message is sent again. Secrets (a webhook's "
               "signing key, an SMTP password) are read when sending, from --secret-file or from the environment "
               "variable --secret-env, never from the command line, and are never stored, logged or shown.",
       .needs = {"--name", "--kind", "--target"},
       .excluding = {{"--secret-file", "--secret-env"}}},
      {.path = "farm channel list",
       .id = int(F::kChannelList),
       .usage = "farm channel list --db URL",
       .help = "Every channel, with where its secret comes from (never the secret)."},
      {.path = "farm channel remove",
       .id = int(F::kChannelRemove),
       .usage = "farm channel remove --db URL NAME",
       .help = "Removes the channel, from the watches that name it too; its messages not yet sent are dropped.",
       .positionals = {{"NAME", "a channel name",
                        checked([&w](const std::string& value) {
                          if (!isChannelName(value)) return false;
                          w.name = value;
                          return true;
                        }, "a channel name")}}},
      {.path = "farm history",
       .id = int(F::kHistory),
       .usage = "farm history --db URL --watch ID [--item ITEM_ID] [--format text|csv|jsonl]",
       .help = "The watch's runs with their counts, or with --item one item's price series.",
       .needs = {"--watch"}},
      {.path = "farm notify",
       .id = int(F::kNotify),
       .usage = "farm notify --db URL [--max-attempts N] [--lease S] [--follow]",
       .help = "Sends the notifications that are due and exits; --follow goes on until SIGINT or SIGTERM. The "
               "workers send them too, in their idle moments. Failed messages are tried again after 30 s, "
               "doubling, and are dead after --max-attempts tries (5). A message in flight stays with its sender "
               "for --lease seconds (120); one whose sender died goes again after that, with the same key."},
  };
  program.commands.insert(program.commands.end(), commands.begin(), commands.end());

  const std::string add = "farm watch add";
  const std::string section = "Options of watch add";
  const std::vector<base::cli::Option> options = {
      {"--url", "SEARCH_URL", {add}, checked([&w](const std::string& value) {
         if (!checkTaskUrl(value).ok()) return false;
         w.url = value;
         return true;
       }, "an http(s) search URL the agent can open"), "Page 1 of the watch's listing.", section},
      {"--pages", "N", {add}, wholeNumber(w.pages, 1, 100000), "Pages 1..N of each run.", section},
      {"--every", "DURATION", {add}, duration(w.everySeconds, false),
       "Between runs: 30m, 6h, 1d, 1h30m, 45s.", section},
      {"--jitter", "DURATION", {add}, duration(w.jitterSeconds, true),
       "A random delay from 0 to DURATION added to each run.", section},
      {"--hours", "HH:MM-HH:MM", {add},
       checked([&w](const std::string& value) { return parseHours(value, w.hoursFrom, w.hoursTo); },
               "a daily window such as 08:00-22:00"),
       "Runs start only in this daily window (it may cross midnight), in --tz.", section},
      {"--tz", "ZONE", {add}, checked([&w](const std::string& value) {
         if (!isZoneName(value)) return false;
         w.tz = value;
         return true;
       }, "a zone name such as Asia/Shanghai"),
       "The window's time zone (default: the machine's; Asia/Shanghai is the marketplace's).", section},
      {"--account", "NAME", {add}, optionalName(w.account), "Only that account's worker runs it.", section},
      {"--priority", "P", {add}, checked([&w](const std::string& value) {
         const bool negative = !value.empty() && value[0] == '-';
         std::optional<long> number = base::parseDecimal(negative ? value.substr(1) : value, 0, 1000000);
         if (number) w.priority = static_cast<int>(negative ? -*number : *number);
         return number.has_value();
       }, "a whole number from -1000000 to 1000000"), "Its runs' priority (default 0).", section},
      {"--name", "TEXT", {add}, printableName(w.name), "A name for lists and messages.", section},
      {"--alert", "RULES", {add},
       withReason([&w](const std::string& value, std::string* why) {
         const StatusOr<std::string> canonical = canonicalAlerts(value);
         if (!canonical.ok()) {
           *why = canonical.status().message();
           return false;
         }
         w.alerts = *canonical;
         return true;
       }),
       "Which changes go to the channels, separated by commas (default new,gone,back,price_drop,price_rise):\n"
       " new           an item this watch never saw\n"
       " gone          seen before, missing from --gone-after complete\n"
       "               runs in a row\n"
       " back          a gone item seen again\n"
       " price_drop[:N%|:N], price_rise[:N%|:N]\n"
       "               the price moved (by at least N% or N)\n"
       " below:PRICE, above:PRICE\n"
       "               the price crossed the line; again each time it\n"
       "               crosses it after going back\n"
       "Runs that are not complete (no items or less than a fifth of the last complete run's: an anomaly; pages "
       "missing or without items) are always alerted.",
       section},
      {"--notify", "CHANNELS", {add}, checked([&w](const std::string& value) { return parseChannelList(value, w.notify); },
                                              "channel names separated by commas"),
       "Where the digests go.", section},
      {"--min-change", "N%|N", {add}, withReason([&w](const std::string& value, std::string* why) {
         if (const StatusOr<MinChange> change = parseMinChange(value); !change.ok()) {
           *why = change.status().message();
           return false;
         }
         w.minChange = value;
         return true;
       }),
       "The least price move recorded as a change (default: any).", section},
      {"--gone-after", "K", {add}, wholeNumber(w.goneAfter, 1, 1000),
       "Complete runs in a row without an item before it is gone (2).", section},
      {"--alert-first-run", "", {add}, flag(w.alertFirstRun),
       "The first complete run alerts its items as new (default: it is the quiet baseline).", section},
      {"--purge", "", {"farm watch remove"}, flag(w.purge), "Remove the watch's history too.", "Options of watch remove"},
      {"--name", "NAME", {"farm channel add"}, checked([&w](const std::string& value) {
         if (!isChannelName(value)) return false;
         w.name = value;
         return true;
       }, "letters, digits, '-', '_' and '.'"), "The channel's name.", "Options of channel add"},
      {"--kind", "KIND", {"farm channel add"}, checked([&w](const std::string& value) {
         if (!channelKindNamed(value)) return false;
         w.kind = value;
         return true;
       }, "webhook, text, chat or email"), "How messages go.", "Options of channel add"},
      {"--target", "URL", {"farm channel add"}, nonEmptyText(w.target, "a URL"),
       "Where they go: an http(s) URL, or smtp(s)://[user@]host[:port].", "Options of channel add"},
      {"--secret-file", "FILE", {"farm channel add"}, nonEmptyText(w.secretFile, "a file"),
       "The file holding the secret, read at each sending.", "Options of channel add"},
      {"--secret-env", "NAME", {"farm channel add"}, checked([&w](const std::string& value) {
         if (value.empty() || value.find('=') != std::string::npos) return false;
         w.secretEnv = value;
         return true;
       }, "the name of an environment variable"),
       "The environment variable of the sending process that holds the secret.", "Options of channel add"},
      {"--from", "ADDRESS", {"farm channel add"}, nonEmptyText(w.mailFrom, "an address"), "email: the sender.",
       "Options of channel add"},
      {"--to", "ADDRESS", {"farm channel add"}, nonEmptyText(w.mailTo, "an address"), "email: the recipient.",
       "Options of channel add"},
      {"--max-items", "N", {"farm channel add"}, wholeNumber(w.maxItems, 1, 1000),
       "Items listed in one message; the rest as \"and N more\" (20).", "Options of channel add"},
      {"--watch", "ID", {"farm history"}, id(w.watch, "a watch id"), "The watch.", "Options of history"},
      {"--item", "ITEM_ID", {"farm history"}, optionalName(w.item), "One item's price series.", "Options of history"},
      {"--format", "FORMAT", {"farm history"}, checked([&w](const std::string& value) {
         if (value != "text" && value != "csv" && value != "jsonl") return false;
         w.format = value;
         return true;
       }, "text, csv or jsonl"), "text (default), csv or jsonl.", "Options of history"},
      {"--max-attempts", "N", {"farm notify"}, wholeNumber(w.maxAttempts, 1, 1000),
       "Tries of a message before it is dead (5).", "Options of notify"},
      {"--lease", "S", {"farm notify"}, checked([&w](const std::string& value) {
         std::optional<long> seconds = base::parseDecimal(value, 1, 86400);
         if (seconds) w.leaseSeconds = static_cast<double>(*seconds);
         return seconds.has_value();
       }, "a number of seconds from 1 to 86400"), "How long a message in flight stays with its sender (120).",
       "Options of notify"},
      {"--follow", "", {"farm notify"}, flag(w.follow), "Go on sending until SIGINT or SIGTERM.", "Options of notify"},
  };
  program.options.insert(program.options.end(), options.begin(), options.end());
}

}  // namespace controller::farm
