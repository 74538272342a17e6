// Watches on a real PostgreSQL: the schedule's steps and window, one job per
// due tick however many processes compete, runs judged in the transaction of
// their last page, and the outbox delivering each digest once to real HTTP
// and SMTP receivers on this machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/temporary_folder.h"
#include "controller/command_line.h"
#include "controller/exit_status.h"
#include "controller/farm/farm_command.h"
#include "controller/farm/job_queue.h"
#include "controller/farm/notify/delivery.h"
#include "controller/farm/notify/outbox.h"
#include "controller/farm/watch/run_evaluation.h"
#include "controller/farm/watch/watch_schedule.h"
#include "farm_database.h"
#include "tests/support/message_receivers.h"

namespace controller::farm {
namespace {

using farm_testing::FarmDatabaseTest;
using std::chrono::milliseconds;
using Prices = std::map<std::string, double>;

struct CommandRun {
  int code = 0;
  std::string out, err;
};

class WatchTest : public FarmDatabaseTest {
 protected:
  CommandRun farm(std::vector<std::string> args) {
    std::ostringstream out, err;
    CommandRun outcome;
    args.insert(args.begin(), "farm");
    ControllerOptions options;
    const base::cli::Outcome parsed = parseCommandLine(args, options);
    outcome.code = base::cli::report(parsed, out, err);
    if (outcome.code < 0) outcome.code = exitWith(runFarm(options.farm, out, err), err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }

  long long addWatch(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"watch", "add", "--db", url(), "--url", "http://m.test/search?q=1",
                                     "--pages", "1", "--every", "1h", "--tz", "UTC"};
    args.insert(args.end(), extra.begin(), extra.end());
    CommandRun added = farm(args);
    EXPECT_EQ(added.code, 0) << added.err;
    return std::atoll(added.out.c_str());
  }

  int tick() {
    const StatusOr<int> taken = takeDueTicks(db_, 100);
    EXPECT_EQ(taken.status().toString(), "ok");
    return taken.value_or(-1);
  }

  // Runs the watch's next run as a worker would: the tick's job, its one
  // page holding `prices` (a price below 0: no price), judged as it ends.
  long long run(const Prices& prices, bool endOfListing = false) {
    EXPECT_EQ(value("UPDATE farm.watches SET next_run_at = now() - interval '1 second' RETURNING 1"), "1");
    EXPECT_EQ(tick(), 1);
    JobQueue queue(db_, QueueSettings{});
    Status judged;
    queue.onJobEnded([&](PgConnection& db, long long id) { return judged = judgeWatchRun(db, id); });
    ClaimedJob job;
    EXPECT_EQ(queue.claim("w", "a", job), QueueOutcome::kOk);
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [id, price] : prices) {
      nlohmann::json item = {{"page", 1}, {"position", items.size() + 1}, {"id", id}, {"title", "衬衫 " + id},
                             {"url", "http://m.test/item.htm?id=" + id}, {"shop", "店"}, {"location", "杭州"}};
      item["price_value"] = price >= 0 ? nlohmann::json(price) : nlohmann::json(nullptr);
      items.push_back(item);
    }
    PageRecord page;
    page.page = 1;
    page.html = "<html></html>";
    page.url = job.url;
    page.itemsJson = items.dump();
    page.items = static_cast<int>(prices.size());
    page.endOfListing = endOfListing;
    bool finished = false;
    EXPECT_EQ(queue.storePage(job.lease, page, &finished), QueueOutcome::kOk);
    EXPECT_TRUE(finished);
    EXPECT_EQ(judged.toString(), "ok") << "judging the run failed";
    return job.lease.job;
  }

  // "kind item" of the run's alerted changes, in order.
  std::string alerted(long long job) {
    return value("SELECT coalesce(string_agg(kind || coalesce(' ' || item_id, ''), ', ' ORDER BY id), '') "
                 "FROM farm.changes WHERE alerted AND job_id = " + std::to_string(job));
  }
};

TEST_F(WatchTest, BadInputIsRefusedWithItsReasonAndNothingIsAdded) {
  const std::vector<std::string> add = {"watch", "add", "--db", url(), "--url", "http://m.test/s?q=1", "--pages", "2"};
  auto with = [&](std::vector<std::string> base, std::vector<std::string> extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
  };
  const std::vector<std::string> channel = {"channel", "add", "--db", url(), "--name", "c"};
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {with(add, {}), "add needs --url, --pages and --every"},
      {with(add, {"--every", "0m"}), "--every takes a duration such as 30m, 6h or 1d, not '0m'"},
      {with(add, {"--every", "5 min"}), "--every takes a duration such as 30m, 6h or 1d, not '5 min'"},
      {with(add, {"--every", "1h", "--jitter", "2h"}), "--jitter must be shorter than --every"},
      {with(add, {"--every", "1h", "--hours", "22:00-22:00"}), "--hours takes a daily window such as 08:00-22:00"},
      {with(add, {"--every", "1h", "--hours", "8-22"}), "--hours takes a daily window"},
      {with(add, {"--every", "1h", "--tz", "Mars/Olympus"}), "--tz: the database knows no time zone 'Mars/Olympus'"},
      {with(add, {"--every", "1h", "--alert", "new,cheaper"}), "--alert: unknown alert 'cheaper'"},
      {with(add, {"--every", "1h", "--min-change", "-5%"}), "--min-change: a percentage"},
      {with(add, {"--every", "1h", "--notify", "nobody"}), "--notify names a channel that does not exist"},
      {with(channel, {"--kind", "fax", "--target", "http://h/"}), "--kind takes webhook, text, chat or email"},
      {with(channel, {"--kind", "webhook", "--target", "ftp://h/"}), "a webhook channel's --target is an http://"},
      {with(channel, {"--kind", "email", "--target", "smtp://u:pw@h", "--from", "a@b.c", "--to", "d@e.f"}),
       "--target may not hold a password"},
      {with(channel, {"--kind", "email", "--target", "smtp://h", "--to", "d@e.f"}), "an email channel needs --from"},
      {with(channel, {"--kind", "chat", "--target", "http://h/?key={secret}"}),
       "{secret} in --target stands for the secret of --secret-file or --secret-env"},
      {with(channel, {"--kind", "text", "--target", "http://h/", "--secret-file", "f", "--secret-env", "E"}),
       "--secret-file and --secret-env exclude each other"},
      {{"history", "--db", url()}, "history needs --watch"},
      {{"watch", "show", "--db", url(), "x"}, "ID takes a watch id, not 'x'"},
  };
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(args.back());
    CommandRun outcome = farm(args);
    EXPECT_EQ(outcome.code, outcome.err.find("does not exist") != std::string::npos ? 11 : 2);
    EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(value("SELECT (SELECT count(*) FROM farm.watches) + (SELECT count(*) FROM farm.channels)"), "0");
}

TEST_F(WatchTest, TheScheduleStepsFromItsOwnTimeAndKeepsToItsDailyWindow) {
  struct Case {
    const char* name;
    const char* nominal;
    const char* after;
    int every;
    const char* from;  // null: no window
    const char* to;
    const char* tz;
    const char* expected;  // UTC
  };
  const Case cases[] = {
      {"not due yet", "2027-01-02 10:00", "2027-01-02 09:00", 3600, nullptr, nullptr, "UTC", "2027-01-02 10:00"},
      {"due: the next step", "2027-01-02 10:00", "2027-01-02 10:00", 3600, nullptr, nullptr, "UTC", "2027-01-02 11:00"},
      {"a day missed: one step after now", "2027-01-01 00:00", "2027-01-02 05:30", 3600, nullptr, nullptr, "UTC",
       "2027-01-02 06:00"},
      {"inside the window", "2027-01-02 02:00", "2027-01-02 01:00", 3600, "08:00", "22:00", "Asia/Shanghai",
       "2027-01-02 02:00"},
      {"after the window: the next morning", "2027-01-02 15:00", "2027-01-02 14:00", 3600, "08:00", "22:00",
       "Asia/Shanghai", "2027-01-03 00:00"},
      {"before the window: this morning", "2027-01-02 21:00", "2027-01-02 20:00", 3600, "08:00", "22:00",
       "Asia/Shanghai", "2027-01-03 00:00"},
      {"a window over midnight, outside", "2027-01-02 12:00", "2027-01-02 11:00", 3600, "22:00", "06:00", "UTC",
       "2027-01-02 22:00"},
      {"a window over midnight, after it", "2027-01-02 03:00", "2027-01-02 02:00", 3600, "22:00", "06:00", "UTC",
       "2027-01-02 03:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PgResult result = db_.exec(
        "SELECT to_char(farm.next_watch_time($1::timestamptz, $2::timestamptz, $3, $4::time, $5::time, $6) "
        "  AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI')",
        {std::string(c.nominal) + "+00", std::string(c.after) + "+00", c.every,
         c.from ? PgValue(c.from) : PgValue(std::nullopt), c.to ? PgValue(c.to) : PgValue(std::nullopt), c.tz});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.text(0, 0), c.expected);
  }
}

TEST_F(WatchTest, EachDueTickIsOneJobMissedTicksOneRunAndAnUnfinishedRunMakesTheTickWait) {
  const long long watch = addWatch({"--jitter", "10m", "--account", "alice", "--priority", "4"});
  EXPECT_EQ(tick(), 1) << "a new watch runs at once";
  EXPECT_EQ(value("SELECT url || ' ' || pages || ' ' || account || ' ' || priority || ' ' || watch_id FROM farm.jobs"),
            "http://m.test/search?q=1 1 alice 4 " + std::to_string(watch));
  EXPECT_EQ(value("SELECT next_run_at - nominal_at BETWEEN interval '0' AND interval '10 minutes' AND "
                  "nominal_at > now() + interval '59 minutes' FROM farm.watches"),
            "t");
  // Due again while its run waits in the queue: the tick waits.
  value("UPDATE farm.watches SET nominal_at = now() - interval '1 day', next_run_at = now() - interval '1 day' "
        "RETURNING 1");
  EXPECT_EQ(tick(), 0);
  value("UPDATE farm.jobs SET state = 'done' RETURNING 1");
  EXPECT_EQ(tick(), 1) << "a day of missed ticks: one run";
  EXPECT_EQ(tick(), 0);
  EXPECT_EQ(value("SELECT count(*) FROM farm.jobs"), "2");
  EXPECT_EQ(value("SELECT nominal_at > now() AND nominal_at <= now() + interval '1 hour' FROM farm.watches"), "t");

  value("UPDATE farm.jobs SET state = 'done' RETURNING 1");
  value("UPDATE farm.watches SET next_run_at = now() - interval '1 second' RETURNING 1");
  EXPECT_EQ(farm({"watch", "pause", "--db", url(), std::to_string(watch)}).code, 0);
  EXPECT_EQ(tick(), 0) << "paused";
  EXPECT_EQ(farm({"watch", "resume", "--db", url(), std::to_string(watch)}).code, 0);
  EXPECT_EQ(value("SELECT next_run_at <= now() FROM farm.watches"), "t") << "a resumed watch's due run is not lost";
  EXPECT_EQ(farm({"watch", "remove", "--db", url(), std::to_string(watch)}).code, 0);
  EXPECT_EQ(tick(), 0) << "removed";
  EXPECT_EQ(farm({"watch", "pause", "--db", url(), "99"}).code, 11);
}

TEST_F(WatchTest, EightProcessesCompetingForAThousandDueWatchesTakeEachTickOnce) {
  value("INSERT INTO farm.watches (url, pages, every_s, tz, nominal_at, next_run_at) "
        "SELECT 'http://m.test/search?q=' || n, 1, 3600, 'UTC', now() - interval '1 second', "
        "  now() - interval '1 second' FROM generate_series(1, 1000) n RETURNING 1");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> total{0};
    std::vector<std::thread> processes;
    for (int p = 0; p < 8; ++p) {
      processes.emplace_back([&] {
        PgConnection db;
        ASSERT_EQ(db.open(url()).toString(), "ok");
        // Until a look finds nothing left: a busy neighbour's locked rows
        // are passed over, so a look may come back short.
        for (int empty = 0; empty < 3;) {
          const StatusOr<int> taken = takeDueTicks(db, 25);
          ASSERT_EQ(taken.status().toString(), "ok");
          total += *taken;
          empty = *taken == 0 ? empty + 1 : 0;
        }
      });
    }
    for (std::thread& process : processes) process.join();
    EXPECT_EQ(total.load(), 1000);
    EXPECT_EQ(value("SELECT count(*) FROM farm.jobs"), std::to_string(1000 * round));
    EXPECT_EQ(value("SELECT count(DISTINCT watch_id) = 1000 AND max(n) = " + std::to_string(round) +
                    " AND min(n) = " + std::to_string(round) +
                    " FROM (SELECT watch_id, count(*) n FROM farm.jobs GROUP BY watch_id) w"),
              "t");
    value("UPDATE farm.jobs SET state = 'done' RETURNING 1");
    value("UPDATE farm.watches SET next_run_at = now() - interval '1 second' RETURNING 1");
  }
}

TEST_F(WatchTest, RunsAreJudgedAsTheirLastPageIsStoredAndOnlyCompleteOnesMoveHistory) {
  ASSERT_EQ(farm({"channel", "add", "--db", url(), "--name", "hook", "--kind", "webhook", "--target",
                  "http://127.0.0.1:9/hook"}).code, 0);
  addWatch({"--alert", "new,gone,back,price_drop,below:50", "--notify", "hook"});
  const long long baseline = run({{"a", 60}, {"b", 100}, {"c", 70}});
  EXPECT_EQ(alerted(baseline), "") << "the first run is the quiet baseline";
  EXPECT_EQ(value("SELECT count(*) FROM farm.notifications"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM farm.observations"), "3");

  const long long second = run({{"a", 45}, {"b", 100}, {"d", 10}});
  EXPECT_EQ(alerted(second), "price_drop a, below a, new d");
  EXPECT_EQ(value("SELECT count(*) FROM farm.notifications WHERE job_id = " + std::to_string(second)), "1");

  const long long blocked = run({});
  EXPECT_EQ(alerted(blocked), "anomaly") << "no items: no gone";
  EXPECT_NE(value("SELECT detail FROM farm.changes WHERE job_id = " + std::to_string(blocked)).find("no items"),
            std::string::npos);
  const long long third = run({{"a", 45}, {"b", 100}, {"d", 10}});
  EXPECT_EQ(alerted(third), "gone c") << "c missed two complete runs; the anomalies do not count";
  const long long fourth = run({{"a", 55}, {"b", 100}, {"c", 70}, {"d", 10}});
  EXPECT_EQ(alerted(fourth), "back c");
  const long long fifth = run({{"a", 40}, {"b", 100}, {"c", 70}, {"d", 10}});
  EXPECT_EQ(alerted(fifth), "price_drop a, below a") << "crossed again after going back over the line";

  EXPECT_EQ(value("SELECT trim_scale(first_price) || ' ' || trim_scale(last_price) || ' ' || trim_scale(low_price) || "
                  "' ' || trim_scale(high_price) || ' ' || runs_seen FROM farm.watch_items WHERE item_id = 'a'"),
            "60 40 40 60 5");
  EXPECT_EQ(value("SELECT string_agg(complete::text, ',' ORDER BY job_id) FROM farm.watch_runs"),
            "true,true,false,true,true,true");

  // A run whose job died is judged by whoever looks for ended runs.
  value("UPDATE farm.watches SET next_run_at = now() - interval '1 second' RETURNING 1");
  ASSERT_EQ(tick(), 1);
  value("UPDATE farm.jobs SET state = 'dead', finished_at = now(), last_error = 'page 1: no answer' WHERE state = 'pending' RETURNING 1");
  const StatusOr<int> judged = judgeEndedRuns(db_, 10);
  ASSERT_EQ(judged.status().toString(), "ok");
  EXPECT_EQ(*judged, 1);
  EXPECT_EQ(value("SELECT kind || ': ' || detail FROM farm.changes ORDER BY id DESC LIMIT 1"),
            "incomplete: the job failed after 0 of 1 pages: page 1: no answer");
  const StatusOr<int> again = judgeEndedRuns(db_, 10);
  ASSERT_EQ(again.status().toString(), "ok");
  EXPECT_EQ(*again, 0) << "a run is judged once";

  CommandRun history = farm({"history", "--db", url(), "--watch", "1", "--format", "csv"});
  EXPECT_EQ(history.code, 0) << history.err;
  EXPECT_NE(history.out.find(std::to_string(second) + ","), std::string::npos) << history.out;
  CommandRun series = farm({"history", "--db", url(), "--watch", "1", "--item", "a", "--format", "jsonl"});
  EXPECT_EQ(std::count(series.out.begin(), series.out.end(), '\n'), 5) << series.out;  // the complete runs
  EXPECT_NE(series.out.find("\"price\":45"), std::string::npos) << series.out;
}

// A listing shorter than the pages asked for ends its job as done: the run
// is complete, and the pages it could not have are not missing.
TEST_F(WatchTest, ARunWhoseListingEndsBeforeItsLastPageIsComplete) {
  addWatch({"--alert", "new,gone"});
  value("UPDATE farm.watches SET pages = 3 RETURNING 1");
  run({{"a", 1}, {"b", 2}}, true);
  const long long second = run({{"a", 1}, {"c", 3}}, true);
  EXPECT_EQ(value("SELECT string_agg(complete::text, ',' ORDER BY job_id) FROM farm.watch_runs"), "true,true");
  EXPECT_EQ(alerted(second), "new c");
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages"), "2") << "one page a run";
}

TEST_F(WatchTest, EveryKindOfChannelGetsOneDigestWithItsKeyAndTheWebhookIsSigned) {
  test_support::HttpReceiver http;
  test_support::SmtpReceiver smtp;
  const base::TemporaryFolder secrets("watch-test");
  ASSERT_TRUE(secrets.made());
  const std::string secretFile = secrets.path() + "/hook-secret";
  std::ofstream(secretFile) << "k3y-of-the-hook\n";
  ::setenv("WATCH_TEST_SMTP_PASSWORD", "mail-pa55", 1);
  ::setenv("WATCH_TEST_BOT_KEY", "b0t k3y", 1);
  const std::vector<std::vector<std::string>> channels = {
      {"--name", "hook", "--kind", "webhook", "--target", http.url("/hook"), "--secret-file", secretFile},
      {"--name", "phone", "--kind", "text", "--target", http.url("/push"), "--max-items", "2"},
      {"--name", "bot", "--kind", "chat", "--target", http.url("/bot?key={secret}"), "--secret-env",
       "WATCH_TEST_BOT_KEY"},
      {"--name", "mail", "--kind", "email", "--target", "smtp://watcher@127.0.0.1:" + std::to_string(smtp.port()),
       "--from", "farm@example.test", "--to", "me@example.test", "--secret-env", "WATCH_TEST_SMTP_PASSWORD"},
  };
  for (const auto& channel : channels) {
    std::vector<std::string> args = {"channel", "add", "--db", url()};
    args.insert(args.end(), channel.begin(), channel.end());
    CommandRun added = farm(args);
    ASSERT_EQ(added.code, 0) << added.err;
  }
  addWatch({"--name", "衬衫", "--notify", "hook,phone,bot,mail"});
  run({{"a", 60}, {"b", 100}});
  const long long changed = run({{"a", 50}, {"b", 100}, {"c", 10}, {"d", 20}});

  CommandRun notify = farm({"notify", "--db", url()});
  EXPECT_EQ(notify.code, 0) << notify.err;
  EXPECT_NE(notify.out.find("4 notification(s) sent"), std::string::npos) << notify.out;
  EXPECT_NE(farm({"notify", "--db", url()}).out.find("0 notification(s) sent"), std::string::npos)
      << "each is sent once";
  EXPECT_EQ(value("SELECT string_agg(state, ',') FROM farm.notifications"), "sent,sent,sent,sent");

  const auto messages = http.accepted();
  ASSERT_EQ(messages.size(), 3u);
  std::map<std::string, test_support::ReceivedMessage> byPath;
  for (const auto& message : messages) byPath[message.path] = message;
  const auto& hook = byPath["/hook"];
  const nlohmann::json document = nlohmann::json::parse(hook.body);
  EXPECT_EQ(hook.headers.at("x-signature-256"), signatureOf("k3y-of-the-hook", hook.body));
  EXPECT_EQ(document["idempotency_key"], hook.key);
  EXPECT_EQ(document["run"]["id"], changed);
  EXPECT_EQ(document["counts"], nlohmann::json({{"new", 2}, {"price_drop", 1}}));
  EXPECT_EQ(document["changes"][0]["kind"], "new");
  EXPECT_EQ(document["summary"], "3 changes for 衬衫 (watch 1): 2 new, 1 price drop");
  bool dropped = false;
  for (const auto& change : document["changes"])
    if (change["kind"] == "price_drop")
      dropped = change["old_price"] == "60.00" && change["new_price"] == "50.00" && change["url"] == "http://m.test/item.htm?id=a";
  EXPECT_TRUE(dropped) << hook.body;
  EXPECT_EQ(hook.body.find("k3y"), std::string::npos);

  const auto& push = byPath["/push"];
  EXPECT_EQ(push.headers.at("content-type"), "text/plain; charset=utf-8");
  EXPECT_NE(push.body.find("and 1 more"), std::string::npos) << push.body;
  EXPECT_EQ(push.headers.count("x-signature-256"), 0u);
  EXPECT_EQ(byPath["/bot"].target, "/bot?key=b0t%20k3y") << "the bot's key put in its address";
  const nlohmann::json bot = nlohmann::json::parse(byPath["/bot"].body);
  EXPECT_EQ(bot["msgtype"], "markdown");
  EXPECT_NE(bot["markdown"]["content"].get<std::string>().find("[衬衫 a](http://m.test/item.htm?id=a) ¥60.00 → ¥50.00"),
            std::string::npos)
      << bot.dump();
  for (const auto& message : messages) EXPECT_FALSE(message.key.empty());
  EXPECT_NE(messages[0].key, messages[1].key) << "one key per notification";

  ASSERT_TRUE(smtp.waitForAccepted(1, milliseconds(1000)));
  const auto mail = smtp.accepted().at(0);
  EXPECT_EQ(mail.path, "me@example.test");
  EXPECT_NE(mail.body.find("Subject: =?UTF-8?B?"), std::string::npos) << mail.body;
  EXPECT_NE(mail.body.find("衬衫 a ¥60.00 → ¥50.00 http://m.test/item.htm?id=a"), std::string::npos) << mail.body;
  EXPECT_EQ(mail.key.rfind("farm-run-" + std::to_string(changed) + "-", 0), 0u) << mail.key;
  ASSERT_EQ(smtp.logins().size(), 1u);
  EXPECT_EQ(smtp.logins()[0], std::string("\0watcher\0mail-pa55", 18));

  CommandRun status = farm({"status", "--db", url()});
  CommandRun channelsShown = farm({"channel", "list", "--db", url()});
  for (const std::string& shown : {status.out + status.err, channelsShown.out}) {
    EXPECT_EQ(shown.find("k3y"), std::string::npos);
    EXPECT_EQ(shown.find("pa55"), std::string::npos);
    EXPECT_EQ(shown.find("b0t"), std::string::npos);
  }
  EXPECT_NE(channelsShown.out.find("secret from $WATCH_TEST_SMTP_PASSWORD"), std::string::npos) << channelsShown.out;
}

TEST_F(WatchTest, AReceiverThatFailsThreeTimesGetsTheMessageOnceMoreWithTheSameKey) {
  test_support::HttpReceiver http;
  ASSERT_EQ(farm({"channel", "add", "--db", url(), "--name", "hook", "--kind", "webhook", "--target",
                  http.url("/hook")}).code, 0);
  addWatch({"--notify", "hook", "--alert-first-run"});
  run({{"a", 60}});
  http.refuseNext(3);
  OutboxSettings settings;
  settings.owner = "test-sender";
  settings.retryDelay = milliseconds(1);
  int sent = 0, tries = 0;
  // One round of the sender; its count sent.
  auto send = [&] {
    const StatusOr<int> done = sendDueNotifications(db_, settings, 1);
    EXPECT_EQ(done.status().toString(), "ok");
    return done.value_or(0);
  };
  while (sent == 0 && tries++ < 50) {
    sent = send();
    if (sent == 0) value("UPDATE farm.notifications SET not_before = now() RETURNING 1");  // the back-off, cut short
  }
  EXPECT_EQ(http.deliveries().size(), 4u);
  for (const auto& delivery : http.deliveries()) EXPECT_EQ(delivery.key, http.deliveries()[0].key);
  EXPECT_EQ(http.accepted().size(), 1u);
  EXPECT_EQ(value("SELECT state || ' ' || attempts FROM farm.notifications"), "sent 4");

  // One that never accepts is dead after its last try, with the receiver's answer.
  run({{"a", 60}, {"b", 1}});
  http.refuseNext(100);
  settings.maxAttempts = 2;
  for (int i = 0; i < 2; ++i) {
    sent = send();
    value("UPDATE farm.notifications SET not_before = now() RETURNING 1");
  }
  EXPECT_EQ(value("SELECT state || ': ' || last_error FROM farm.notifications ORDER BY id DESC LIMIT 1"),
            "dead: the receiver answered HTTP 500: try again later");
  CommandRun status = farm({"status", "--db", url()});
  EXPECT_NE(status.out.find("dead notifications:"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace controller::farm
