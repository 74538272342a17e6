// A watch replayed over the simulator's epochs with the real farm: a worker
// and its agent reading the pages, the watch's runs judged in the database,
// and its digests at a local receiver. Every change of the truth (computed
// here from the simulator's own items of each epoch) is alerted exactly
// once and nothing else is; the first run is quiet; a line is crossed more
// than once; an epoch in another mark-up alerts an anomaly and no "gone";
// a receiver that fails three times and a sender killed mid-delivery each
// still give one accepted message for their run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/e2e/farm/farm_run.h"
#include "tests/support/message_receivers.h"

namespace e2e::farm {
namespace {

using nlohmann::json;
using Changes = std::multiset<std::string>;  // "kind item" ("anomaly" alone)

constexpr int kPages = 2;
constexpr int kMarkupEpoch = 4;
constexpr int kLastEpoch = 9;
constexpr int kRefusingEpoch = 6;
constexpr int kKilledSenderEpoch = 8;

// The items the simulator shows on the watch's pages in `epoch`: id -> price.
std::map<std::string, double> truthOf(int epoch) {
  std::map<std::string, double> items;
  for (int page = 1; page <= kPages; ++page) {
    const json dump = json::parse(
        jobs::simulatorItems("q=123&page=" + std::to_string(page) + "&epoch=" + std::to_string(epoch)), nullptr, false);
    EXPECT_TRUE(dump.is_array());
    if (!dump.is_array()) continue;
    for (const json& item : dump) items.emplace(item["id"].get<std::string>(), item["price_value"].get<double>());
  }
  return items;
}

// What a watch with gone-after 2 and lines `below` and `above` must say
// about each epoch, from the truth alone.
std::map<int, Changes> expectedChanges(const std::map<int, std::map<std::string, double>>& truth, double below,
                                       double above) {
  std::map<int, Changes> expected;
  std::map<std::string, double> last;
  std::map<std::string, int> missed;
  std::set<std::string> gone;
  std::map<std::string, std::pair<bool, bool>> sides;  // below, above
  bool first = true;
  for (const auto& [epoch, items] : truth) {
    Changes& changes = expected[epoch];
    if (epoch == kMarkupEpoch) {
      changes.insert("anomaly");
      continue;
    }
    for (const auto& [id, price] : items) {
      const std::pair<bool, bool> side{price < below, price > above};
      if (!last.count(id)) {
        if (!first) changes.insert("new " + id);
      } else {
        if (gone.count(id)) changes.insert("back " + id);
        if (price < last[id] - 0.001) changes.insert("price_drop " + id);
        if (price > last[id] + 0.001) changes.insert("price_rise " + id);
        if (side.first && !sides[id].first) changes.insert("below " + id);
        if (side.second && !sides[id].second) changes.insert("above " + id);
      }
      sides[id] = side;
      last[id] = price;
      missed[id] = 0;
      gone.erase(id);
    }
    for (const auto& [id, price] : last) {
      if (items.count(id) || gone.count(id)) continue;
      if (++missed[id] == 2) {
        gone.insert(id);
        changes.insert("gone " + id);
      }
    }
    first = false;
  }
  return expected;
}

Changes changesOf(const test_support::ReceivedMessage& message) {
  Changes changes;
  const json document = json::parse(message.body, nullptr, false);
  if (!document.is_object()) return changes;
  for (const json& change : document["changes"]) {
    const std::string kind = change["kind"];
    changes.insert(change.contains("item_id") ? kind + " " + change["item_id"].get<std::string>() : kind);
  }
  return changes;
}

class WatchReplay : public FarmRun {
 protected:
  WatchReplay() { simulatorOptions_ = {"--epoch", "1", "--markup-epochs", std::to_string(kMarkupEpoch)}; }

  void setEpoch(int epoch) {
    httplib::Client client(simulator_->origin());
    auto answer = client.Post("/sim/epoch", "epoch=" + std::to_string(epoch), "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer && answer->status == 200);
  }

  // Makes the watch due (a new watch is due already) and waits for its run
  // to be judged; the run's id. Only made due while no run is under way, so
  // that no run reads pages of two epochs.
  long long runOnce(int runs) {
    if (runs > 1) value("UPDATE farm.watches SET next_run_at = now() RETURNING 1");
    EXPECT_TRUE(eventually("SELECT count(*) = " + std::to_string(runs) + " FROM farm.watch_runs", 120000))
        << diagnostics();
    return std::atoll(value("SELECT max(job_id) FROM farm.watch_runs").c_str());
  }

  std::string run(long long job) { return std::to_string(job); }
};

TEST_F(WatchReplay, EveryChangeOfTheTruthIsAlertedOnceAndNothingElse) {
  std::map<int, std::map<std::string, double>> truth;
  for (int epoch = 1; epoch <= kLastEpoch; ++epoch) truth[epoch] = truthOf(epoch);
  // Lines around an item of the first epoch whose price goes below and back
  // more than once, so that a crossing must fire each time.
  double below = 0, above = 0;
  for (const auto& [id, price] : truth[1]) {
    int crossings = 0;
    bool past = false;
    for (const auto& [epoch, items] : truth) {
      if (epoch == kMarkupEpoch || !items.count(id)) continue;
      const bool now = items.at(id) < price * 0.9;
      crossings += now && !past;
      past = now;
    }
    if (crossings >= 2) {
      below = std::round(price * 90) / 100;
      above = std::round(price * 110) / 100;
      break;
    }
  }
  ASSERT_GT(below, 0) << "the simulator's epochs hold no item that crosses twice";
  const std::map<int, Changes> expected = expectedChanges(truth, below, above);
  int rises = 0, gones = 0, backs = 0;
  for (const auto& [epoch, changes] : expected) {
    for (const std::string& change : changes) {
      rises += change.rfind("price_rise", 0) == 0;
      gones += change.rfind("gone", 0) == 0;
      backs += change.rfind("back", 0) == 0;
    }
  }
  ASSERT_FALSE(expected.at(kRefusingEpoch).empty());
  ASSERT_FALSE(expected.at(kKilledSenderEpoch).empty());
  ASSERT_GT(rises, 0);
  ASSERT_GT(gones, 0);
  ASSERT_GT(backs, 0);

  test_support::HttpReceiver receiver;
  Seat* worker = &seat("w1", "alice");
  ASSERT_TRUE(eventually("SELECT count(*) = 1 FROM farm.workers WHERE state = 'idle'")) << diagnostics();
  std::string error;
  ASSERT_EQ(jobs::runController({"farm", "channel", "add", "--db", databaseUrl(), "--name", "hook", "--kind",
                                 "webhook", "--target", receiver.url("/hook"), "--max-items", "1000"},
                                &error),
            0)
      << error;
  char belowText[32], aboveText[32];
  std::snprintf(belowText, sizeof belowText, "%.2f", below);
  std::snprintf(aboveText, sizeof aboveText, "%.2f", above);
  ASSERT_EQ(jobs::runController({"farm", "watch", "add", "--db", databaseUrl(), "--url",
                                 simulator_->origin() + "/search?q=123", "--pages", std::to_string(kPages), "--every",
                                 "1d", "--tz", "Asia/Shanghai", "--notify", "hook", "--alert",
                                 std::string("new,gone,back,price_drop,price_rise,below:") + belowText +
                                     ",above:" + aboveText},
                                &error),
            0)
      << error;

  std::map<long long, int> epochOfRun;
  std::vector<double> latencies;  // seconds from a run's last page stored to its message accepted
  size_t accepted = 0;
  for (int epoch = 1; epoch <= kLastEpoch; ++epoch) {
    SCOPED_TRACE("epoch " + std::to_string(epoch));
    setEpoch(epoch);
    if (epoch == kRefusingEpoch) receiver.refuseNext(3);
    const size_t delivered = receiver.deliveries().size();
    if (epoch == kKilledSenderEpoch) receiver.hold();
    const long long job = runOnce(epoch);
    epochOfRun[job] = epoch;
    if (expected.at(epoch).empty()) continue;
    if (epoch == kKilledSenderEpoch) {
      // The message reaches the receiver, which holds its answer; its sender
      // dies before it can mark it sent.
      ASSERT_TRUE(receiver.waitForDeliveries(delivered + 1, std::chrono::seconds(60))) << diagnostics();
      ASSERT_EQ(value("SELECT lease_owner FROM farm.notifications WHERE job_id = " + run(job)), worker->name);
      worker->worker->signal(SIGKILL);
      worker->worker->wait();
      receiver.release();
      killAgent(*worker);
      worker = &seat("w2", "alice");
    }
    ASSERT_TRUE(receiver.waitForAccepted(++accepted, std::chrono::seconds(90))) << diagnostics();
    if (epoch != kKilledSenderEpoch && epoch != kRefusingEpoch) {
      latencies.push_back(std::atof(value("SELECT extract(epoch FROM clock_timestamp() - max(stored_at)) FROM "
                                          "farm.pages WHERE job_id = " + run(job)).c_str()));
    }
    ASSERT_TRUE(eventually("SELECT state = 'sent' FROM farm.notifications WHERE job_id = " + run(job), 60000))
        << value("SELECT state || ' ' || attempts || ' ' || coalesce(last_error, '') FROM farm.notifications "
                 "WHERE job_id = " + run(job))
        << diagnostics();
  }

  // One accepted message per run with changes, holding exactly the truth's.
  std::map<int, Changes> alerted;
  for (const auto& message : receiver.accepted()) {
    const json document = json::parse(message.body);
    const int epoch = epochOfRun.at(document["run"]["id"].get<long long>());
    EXPECT_EQ(alerted.count(epoch), 0u) << "two messages for epoch " << epoch;
    alerted[epoch] = changesOf(message);
  }
  for (const auto& [epoch, changes] : expected) {
    SCOPED_TRACE("epoch " + std::to_string(epoch));
    if (changes.empty()) {
      EXPECT_EQ(alerted.count(epoch), 0u);
      continue;
    }
    EXPECT_EQ(alerted[epoch], changes);
  }
  EXPECT_TRUE(expected.at(1).empty()) << "the first run is quiet";
  EXPECT_EQ(alerted[kMarkupEpoch], Changes{"anomaly"});

  // The refusing receiver saw its message four times, the killed sender's
  // went twice: every time with the one key of its notification.
  std::map<std::string, int> sends;
  for (const auto& delivery : receiver.deliveries()) ++sends[delivery.key];
  std::map<int, int> sendsOfEpoch;
  for (const auto& message : receiver.accepted())
    sendsOfEpoch[epochOfRun.at(json::parse(message.body)["run"]["id"].get<long long>())] = sends[message.key];
  EXPECT_EQ(sendsOfEpoch[kRefusingEpoch], 4);
  EXPECT_EQ(sendsOfEpoch[kKilledSenderEpoch], 2);
  EXPECT_EQ(sends.size(), receiver.accepted().size());
  for (double latency : latencies) EXPECT_LT(latency, 60.0);
  double longest = 0;
  for (double latency : latencies) longest = std::max(longest, latency);
  size_t changes = 0;
  for (const auto& [epoch, alertedChanges] : alerted) changes += alertedChanges.size();
  std::printf("watch replay: %zu runs, %zu messages holding %zu changes, at most %.1f s from a run's last page to "
              "its message\n",
              epochOfRun.size(), receiver.accepted().size(), changes, longest);
}

}  // namespace
}  // namespace e2e::farm
