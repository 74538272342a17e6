#include "controller/farm/watch/watch_command.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/net/signal_watch.h"
#include "controller/farm/farm_fault.h"
#include "controller/farm/farm_schema.h"
#include "controller/farm/notify/outbox.h"
#include "controller/farm/pg_connection.h"
#include "controller/farm/watch/run_evaluation.h"
#include "controller/farm/watch/watch_options.h"
#include "controller/files/json_lines.h"
#include "controller/items/items_csv.h"

namespace controller::farm {
namespace {

using nlohmann::json;

Status databaseError(const std::string& error) {
  return farmFault(StatusKind::kDatabase, error);
}

// Connects and checks that the tables are this program's.
Status connect(PgConnection& db, const WatchOptions& options) {
  if (Status opened = db.open(options.db); !opened.ok()) {
    return farmFault(opened.prefixed("cannot connect to the database: "));
  }
  return farmFault(checkSchema(db));
}

std::string durationText(long long seconds) {
  if (seconds % 86400 == 0) return std::to_string(seconds / 86400) + "d";
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
  if (seconds % 60 == 0) return std::to_string(seconds / 60) + "m";
  return std::to_string(seconds) + "s";
}

std::string span(long long seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min";
  if (seconds < 172800) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " d";
}

// When a time in `seconds` from now (below 0: past) is, as people say it.
std::string relative(long long seconds) { return seconds > 0 ? "in " + span(seconds) : span(-seconds) + " ago"; }

Status addWatch(const WatchOptions& options, std::ostream& out, std::ostream& err) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  const std::string tz = options.tz.empty() ? machineTimeZone() : options.tz;
  PgResult zone = db.exec("SELECT 1 FROM pg_timezone_names WHERE name = $1", {tz});
  if (!zone.ok()) return databaseError(zone.error());
  if (zone.rows() == 0) {
    return farmFault(StatusKind::kUsage, "--tz: the database knows no time zone '" + tz + "'");
  }
  PgResult channels = db.exec("SELECT count(*) FROM farm.channels WHERE name = ANY ($1::text[])",
                              {"{" + [&] {
                                std::string list;
                                for (const std::string& name : options.notify) list += (list.empty() ? "" : ",") + name;
                                return list;
                              }() + "}"});
  if (!channels.ok()) return databaseError(channels.error());
  if (channels.number(0, 0) != static_cast<long long>(options.notify.size())) {
    return farmFault(StatusKind::kNoSuchJob, "--notify names a channel that does not exist (see 'controller farm channel list')");
  }
  std::string notify = "{";
  for (size_t i = 0; i < options.notify.size(); ++i) notify += (i ? "," : "") + options.notify[i];
  notify += "}";
  const bool hours = !options.hoursFrom.empty();
  PgResult result = db.exec(
      "INSERT INTO farm.watches (name, url, pages, account, priority, every_s, jitter_s, hours_from, hours_to, tz, "
      "  alerts, min_change, gone_after, quiet_first, notify, nominal_at, next_run_at) "
      "SELECT $1, $2, $3, $4, $5, $6, $7, $8::time, $9::time, $10, $11, $12, $13, $14, $15::text[], t, t "
      "FROM (SELECT farm.next_watch_time(now(), now() - interval '1 microsecond', $6, $8::time, $9::time, $10) AS t) "
      "  AS first RETURNING id, to_char(next_run_at AT TIME ZONE $10, 'YYYY-MM-DD HH24:MI:SS')",
      {options.name.empty() ? PgValue(std::nullopt) : PgValue(options.name), options.url, options.pages,
       options.account, options.priority, options.everySeconds, options.jitterSeconds,
       hours ? PgValue(options.hoursFrom) : PgValue(std::nullopt), hours ? PgValue(options.hoursTo) : PgValue(std::nullopt),
       tz, options.alerts, options.minChange, options.goneAfter, !options.alertFirstRun, notify});
  if (!result.ok()) return databaseError(result.error());
  out << result.text(0, 0) << "\n";
  if (options.verbose) err << "watch " << result.text(0, 0) << ": first run at " << result.text(0, 1) << " " << tz << "\n";
  return {};
}

Status listWatches(const WatchOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  PgResult result = db.exec(
      "SELECT w.id, coalesce(w.name, ''), CASE WHEN w.removed_at IS NOT NULL THEN 'removed' WHEN w.paused THEN "
      "  'paused' ELSE 'active' END, w.every_s, extract(epoch FROM w.next_run_at - now())::bigint, w.url, "
      "  (SELECT count(*) FROM farm.watch_runs r WHERE r.watch_id = w.id), "
      "  (SELECT CASE WHEN r.complete THEN 'complete' ELSE 'incomplete' END || ', ' || r.changes || ' change(s), ' || "
      "     extract(epoch FROM now() - r.judged_at)::bigint FROM farm.watch_runs r WHERE r.watch_id = w.id "
      "   ORDER BY r.job_id DESC LIMIT 1), "
      "  EXISTS (SELECT 1 FROM farm.jobs j WHERE j.watch_id = w.id AND j.state IN ('pending', 'leased')) "
      "FROM farm.watches w ORDER BY w.id");
  if (!result.ok()) return databaseError(result.error());
  if (result.rows() == 0) {
    out << "no watches\n";
    return {};
  }
  for (int row = 0; row < result.rows(); ++row) {
    out << "watch " << result.text(row, 0);
    if (!result.text(row, 1).empty()) out << " \"" << result.text(row, 1) << "\"";
    out << "  " << result.text(row, 2) << ", every " << durationText(result.number(row, 3));
    if (result.text(row, 2) == "active") {
      const long long next = result.number(row, 4);
      out << (result.text(row, 8) == "t" ? ", running now" : next > 0 ? ", next run " + relative(next) : ", due now");
    }
    out << ", " << result.number(row, 6) << " run(s)";
    const std::string last = result.text(row, 7);
    if (!last.empty()) {
      const size_t comma = last.rfind(", ");
      out << " (last: " << last.substr(0, comma) << ", " << relative(-std::atoll(last.c_str() + comma + 2)) << ")";
    }
    out << "\n  " << result.text(row, 5) << "\n";
  }
  return {};
}

Status showWatch(const WatchOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  PgResult w = db.exec(
      "SELECT id, coalesce(name, ''), url, pages, coalesce(account, '(any)'), priority, every_s, jitter_s, "
      "  coalesce(to_char(hours_from, 'HH24:MI') || '-' || to_char(hours_to, 'HH24:MI'), 'any time'), tz, "
      "  CASE WHEN alerts = '' THEN 'new,gone,back,price_drop,price_rise' ELSE alerts END, "
      "  CASE WHEN min_change = '' THEN 'any' ELSE min_change END, gone_after, quiet_first, "
      "  array_to_string(notify, ', '), paused, removed_at IS NOT NULL, "
      "  to_char(next_run_at AT TIME ZONE tz, 'YYYY-MM-DD HH24:MI:SS'), "
      "  (SELECT count(*) FROM farm.watch_items i WHERE i.watch_id = w.id AND NOT i.gone), "
      "  (SELECT count(*) FROM farm.watch_items i WHERE i.watch_id = w.id AND i.gone) "
      "FROM farm.watches w WHERE id = $1",
      {options.watch});
  if (!w.ok()) return databaseError(w.error());
  if (w.rows() == 0) {
    return farmFault(StatusKind::kNoSuchJob, "no watch " + std::to_string(options.watch));
  }
  out << "watch " << w.text(0, 0) << (w.text(0, 1).empty() ? "" : " \"" + w.text(0, 1) + "\"") << ": "
      << (w.text(0, 16) == "t" ? "removed" : w.text(0, 15) == "t" ? "paused" : "active") << "\n";
  out << "  url:        " << w.text(0, 2) << " (" << w.text(0, 3) << " pages)\n";
  out << "  account:    " << w.text(0, 4) << ", priority " << w.text(0, 5) << "\n";
  out << "  schedule:   every " << durationText(w.number(0, 6))
      << (w.number(0, 7) > 0 ? " + up to " + durationText(w.number(0, 7)) : std::string()) << ", " << w.text(0, 8)
      << " (" << w.text(0, 9) << ")\n";
  out << "  next run:   " << w.text(0, 17) << " " << w.text(0, 9) << "\n";
  out << "  alerts:     " << w.text(0, 10) << "; least price change " << w.text(0, 11) << "; gone after "
      << w.text(0, 12) << " runs; first run " << (w.text(0, 13) == "t" ? "quiet" : "alerted") << "\n";
  out << "  notify:     " << (w.text(0, 14).empty() ? "nobody" : w.text(0, 14)) << "\n";
  out << "  items:      " << w.text(0, 18) << " seen, " << w.text(0, 19) << " gone\n";
  PgResult runs = db.exec(
      "SELECT r.job_id, to_char(r.judged_at AT TIME ZONE w.tz, 'YYYY-MM-DD HH24:MI'), r.complete, r.items, r.changes, "
      "  coalesce(r.reason, ''), "
      "  (SELECT string_agg(n.channel || ' ' || n.state, ', ' ORDER BY n.channel) FROM farm.notifications n "
      "   WHERE n.job_id = r.job_id) "
      "FROM farm.watch_runs r JOIN farm.watches w ON w.id = r.watch_id WHERE r.watch_id = $1 "
      "ORDER BY r.job_id DESC LIMIT 10",
      {options.watch});
  if (!runs.ok()) return databaseError(runs.error());
  out << "  last runs:" << (runs.rows() == 0 ? " none yet" : "") << "\n";
  for (int row = 0; row < runs.rows(); ++row) {
    out << "    run " << runs.text(row, 0) << "  " << runs.text(row, 1) << "  "
        << (runs.text(row, 2) == "t" ? "complete" : "incomplete: " + runs.text(row, 5)) << ", " << runs.text(row, 3)
        << " items, " << runs.text(row, 4) << " change(s)";
    if (!runs.text(row, 6).empty()) out << "; sent: " << runs.text(row, 6);
    out << "\n";
  }
  return {};
}

Status setWatchState(const WatchOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  PgResult result;
  switch (options.command) {
    case WatchCommand::kWatchPause:
      result = db.exec("UPDATE farm.watches SET paused = true WHERE id = $1 AND removed_at IS NULL", {options.watch});
      break;
    case WatchCommand::kWatchResume:
      // A resumed watch runs at its next step from now, not for every step it missed.
      result = db.exec(
          "UPDATE farm.watches SET paused = false, "
          "  nominal_at = CASE WHEN nominal_at < now() THEN farm.next_watch_time(nominal_at, now() - interval '1 "
          "    microsecond', every_s, hours_from, hours_to, tz) ELSE nominal_at END, "
          "  next_run_at = CASE WHEN nominal_at < now() THEN farm.next_watch_time(nominal_at, now() - interval '1 "
          "    microsecond', every_s, hours_from, hours_to, tz) ELSE next_run_at END "
          "WHERE id = $1 AND removed_at IS NULL",
          {options.watch});
      break;
    default:
      if (options.purge) {
        result = db.exec(
            "WITH runs AS (DELETE FROM farm.jobs WHERE watch_id = $1 AND state IN ('done', 'dead', 'pending')) "
            "DELETE FROM farm.watches WHERE id = $1",
            {options.watch});
      } else {
        result = db.exec("UPDATE farm.watches SET removed_at = now() WHERE id = $1 AND removed_at IS NULL",
                         {options.watch});
      }
      break;
  }
  if (!result.ok()) return databaseError(result.error());
  if (result.affected() == 0) {
    return farmFault(StatusKind::kNoSuchJob, "no watch " + std::to_string(options.watch) + (options.purge ? "" : " (or it was removed)"));
  }
  const char* done = options.command == WatchCommand::kWatchPause    ? "paused"
                     : options.command == WatchCommand::kWatchResume ? "resumed"
                     : options.purge                                 ? "removed with its history"
                                                                     : "removed (its history is kept)";
  out << "watch " << options.watch << " " << done << "\n";
  return {};
}

Status addChannel(const WatchOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  auto optional = [](const std::string& text) { return text.empty() ? PgValue(std::nullopt) : PgValue(text); };
  PgResult result = db.exec(
      "INSERT INTO farm.channels (name, kind, target, secret_file, secret_env, mail_from, mail_to, max_items) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (name) DO NOTHING",
      {options.name, options.kind, options.target, optional(options.secretFile), optional(options.secretEnv),
       optional(options.mailFrom), optional(options.mailTo), options.maxItems});
  if (!result.ok()) return databaseError(result.error());
  if (result.affected() == 0) {
    return farmFault(StatusKind::kUsage, "a channel named " + options.name + " exists already");
  }
  out << "channel " << options.name << " added\n";
  return {};
}

Status listChannels(const WatchOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  PgResult result = db.exec(
      "SELECT name, kind, target, CASE WHEN secret_file IS NOT NULL THEN 'secret from file ' || secret_file "
      "  WHEN secret_env IS NOT NULL THEN 'secret from $' || secret_env ELSE 'no secret' END, "
      "  coalesce(' to ' || mail_to, ''), max_items FROM farm.channels ORDER BY name");
  if (!result.ok()) return databaseError(result.error());
  if (result.rows() == 0) out << "no channels\n";
  for (int row = 0; row < result.rows(); ++row) {
    out << result.text(row, 0) << "  " << result.text(row, 1) << "  " << result.text(row, 2) << result.text(row, 4)
        << "  (" << result.text(row, 3) << ", at most " << result.text(row, 5) << " items a message)\n";
  }
  return {};
}

Status removeChannel(const WatchOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  // The channel and the watches' mentions of it go together; its
  // notifications not yet sent go with it.
  PgResult result = db.exec(
      "WITH gone AS (DELETE FROM farm.channels WHERE name = $1 RETURNING name), "
      "  unlisted AS (UPDATE farm.watches SET notify = array_remove(notify, $1) "
      "    WHERE $1 = ANY (notify) AND EXISTS (SELECT 1 FROM gone)) "
      "SELECT count(*) FROM gone",
      {options.name});
  if (!result.ok()) return databaseError(result.error());
  if (result.number(0, 0) == 0) {
    return farmFault(StatusKind::kNoSuchJob, "no channel " + options.name);
  }
  out << "channel " << options.name << " removed\n";
  return {};
}

std::string csvField(const std::string& text) { return csvTextCell(text); }

Status history(const WatchOptions& options, std::ostream& out) {
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  PgResult watch = db.exec("SELECT tz FROM farm.watches WHERE id = $1", {options.watch});
  if (!watch.ok()) return databaseError(watch.error());
  if (watch.rows() == 0) {
    return farmFault(StatusKind::kNoSuchJob, "no watch " + std::to_string(options.watch));
  }
  const bool csv = options.format == "csv", jsonl = options.format == "jsonl";
  if (options.item) {
    PgResult series = db.exec(
        "SELECT o.job_id, to_char(r.judged_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), "
        "  trim_scale(o.price)::text, trim_scale(o.sales)::text, o.page, o.position, o.title, o.url "
        "FROM farm.observations o JOIN farm.watch_runs r ON r.job_id = o.job_id "
        "WHERE o.watch_id = $1 AND o.item_id = $2 ORDER BY o.job_id",
        {options.watch, *options.item});
    if (!series.ok()) return databaseError(series.error());
    if (series.rows() == 0 && !csv && !jsonl) {
      return farmFault(StatusKind::kNoSuchJob, "watch " + std::to_string(options.watch) + " never saw item " + *options.item);
    }
    if (csv) out << "run,time,price,sales,page,position,title,url\r\n";
    for (int row = 0; row < series.rows(); ++row) {
      if (jsonl) {
        json line = {{"run", series.number(row, 0)}, {"time", series.text(row, 1)},
                     {"price", series.real(row, 2) ? json(*series.real(row, 2)) : json(nullptr)},
                     {"sales", series.real(row, 3) ? json(*series.real(row, 3)) : json(nullptr)},
                     {"page", series.number(row, 4)}, {"position", series.number(row, 5)},
                     {"title", series.text(row, 6)}, {"url", series.text(row, 7)}};
        out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
      } else if (csv) {
        out << series.text(row, 0) << "," << series.text(row, 1) << "," << series.text(row, 2) << ","
            << series.text(row, 3) << "," << series.text(row, 4) << "," << series.text(row, 5) << ","
            << csvField(series.text(row, 6)) << "," << csvField(series.text(row, 7)) << "\r\n";
      } else {
        if (row == 0) out << "item " << *options.item << ": " << series.text(row, 6) << "\n  " << series.text(row, 7) << "\n";
        out << "  run " << series.text(row, 0) << "  " << series.text(row, 1) << "  "
            << (series.isNull(row, 2) ? "no price" : "¥" + series.text(row, 2)) << "  page " << series.text(row, 4)
            << " #" << series.text(row, 5) << "\n";
      }
    }
    return {};
  }
  PgResult runs = db.exec(
      "SELECT r.job_id, to_char(r.judged_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), r.complete, "
      "  r.items, r.identified, r.changes, coalesce(r.reason, ''), "
      "  coalesce((SELECT json_object_agg(kind, n) FROM (SELECT kind, count(*) AS n FROM farm.changes c "
      "    WHERE c.job_id = r.job_id GROUP BY kind) k)::text, '{}') "
      "FROM farm.watch_runs r WHERE r.watch_id = $1 ORDER BY r.job_id",
      {options.watch});
  if (!runs.ok()) return databaseError(runs.error());
  static const char* const kKinds[] = {"new", "gone", "back", "price_drop", "price_rise", "below", "above"};
  if (csv) {
    out << "run,time,complete,items,with_id";
    for (const char* kind : kKinds) out << "," << kind;
    out << ",reason\r\n";
  }
  if (!csv && !jsonl && runs.rows() == 0) out << "watch " << options.watch << " has no judged runs yet\n";
  for (int row = 0; row < runs.rows(); ++row) {
    const json counts = json::parse(runs.text(row, 7), nullptr, false);
    auto count = [&](const char* kind) { return wholeMember(counts, kind); };
    const bool complete = runs.text(row, 2) == "t";
    if (jsonl) {
      json line = {{"run", runs.number(row, 0)}, {"time", runs.text(row, 1)}, {"complete", complete},
                   {"items", runs.number(row, 3)}, {"with_id", runs.number(row, 4)}};
      json changes = json::object();
      for (const char* kind : kKinds) changes[kind] = count(kind);
      line["changes"] = changes;
      line["reason"] = complete ? json(nullptr) : json(runs.text(row, 6));
      out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    } else if (csv) {
      out << runs.text(row, 0) << "," << runs.text(row, 1) << "," << (complete ? "true" : "false") << ","
          << runs.text(row, 3) << "," << runs.text(row, 4);
      for (const char* kind : kKinds) out << "," << count(kind);
      out << "," << csvField(runs.text(row, 6)) << "\r\n";
    } else {
      out << "run " << runs.text(row, 0) << "  " << runs.text(row, 1) << "  ";
      if (!complete) {
        out << "incomplete: " << runs.text(row, 6) << "\n";
        continue;
      }
      out << runs.text(row, 3) << " items";
      std::string parts;
      for (const char* kind : kKinds)
        if (count(kind) > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(count(kind)) + " " + kind;
      out << (parts.empty() ? ", no changes" : ": " + parts) << "\n";
    }
  }
  return {};
}

std::string senderName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::string("notify@") + (host[0] ? host : "localhost") + ":" + std::to_string(::getpid());
}

Status notify(const WatchOptions& options, std::ostream& out) {
  base::SignalWatch signals;
  PgConnection db;
  if (Status connected = connect(db, options); !connected.ok()) return connected;
  std::string error;
  OutboxSettings settings;
  settings.owner = senderName();
  settings.maxAttempts = options.maxAttempts;
  settings.lease = std::chrono::milliseconds(static_cast<long long>(options.leaseSeconds * 1000));
  settings.log = &out;
  if (options.follow) {
    PgResult listen = db.exec(std::string("LISTEN ") + kOutboxChannel);
    if (!listen.ok()) return databaseError(listen.error());
  }
  long long total = 0;
  for (;;) {
    if (const StatusOr<int> judged = judgeEndedRuns(db, 100); !judged.ok()) return farmFault(judged.status());
    const StatusOr<int> sent = sendDueNotifications(db, settings, 1000);
    if (!sent.ok()) return farmFault(sent.status());
    total += *sent;
    if (!options.follow) break;
    pollfd fds[2] = {{db.socket(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    // Notifications wake the sender; the poll covers retries whose back-off ends.
    ::poll(fds, signals.fd() >= 0 ? 2 : 1, 5000);
    if (signals.fd() >= 0 && (fds[1].revents & POLLIN) && signals.take() > 0) break;
    db.takeNotifications();
    if (!db.usable()) {
      if (Status again = db.open(options.db); !again.ok()) {
        return farmFault(again.prefixed("the database went away: "));
      }
      db.exec(std::string("LISTEN ") + kOutboxChannel);
    }
  }
  if (!options.follow) out << total << " notification(s) sent\n";
  return {};
}

}  // namespace

Status runWatchCommand(const WatchOptions& options, std::ostream& out, std::ostream& err) {
  if (Status checked = checkWatchOptions(options); !checked.ok()) return farmFault(checked);
  switch (options.command) {
    case WatchCommand::kWatchAdd:
      return addWatch(options, out, err);
    case WatchCommand::kWatchList:
      return listWatches(options, out);
    case WatchCommand::kWatchShow:
      return showWatch(options, out);
    case WatchCommand::kWatchPause:
    case WatchCommand::kWatchResume:
    case WatchCommand::kWatchRemove:
      return setWatchState(options, out);
    case WatchCommand::kChannelAdd:
      return addChannel(options, out);
    case WatchCommand::kChannelList:
      return listChannels(options, out);
    case WatchCommand::kChannelRemove:
      return removeChannel(options, out);
    case WatchCommand::kHistory:
      return history(options, out);
    case WatchCommand::kNotify:
      return notify(options, out);
  }
  return {};
}

}  // namespace controller::farm
