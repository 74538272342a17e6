// One message per run and channel: the run's alerted changes as a digest,
// counts first, then the items with their old and new prices and links, at
// most a channel's number of items with "and N more" for the rest. Rendered
// for each kind of channel from the same rows of farm.changes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

struct DigestLine {
  std::string kind;  // new, gone, back, price_drop, price_rise, below, above, anomaly, incomplete
  std::string itemId;
  std::optional<std::string> oldPrice, newPrice, line;  // as the database writes the numbers
  std::string title, url, detail;
};

struct Digest {
  long long watch = 0;
  std::string watchName;  // the watch's --name, else its URL
  std::string watchUrl;
  long long run = 0;  // the run's job id
  std::string runTime;  // when the run was judged, UTC, ISO 8601
  std::vector<std::pair<std::string, long long>> counts;  // per kind, in the order of the kinds
  std::vector<DigestLine> lines;  // every alerted change
};

// Reads the alerted changes of run `job` of its watch. Fails (kDatabase)
// when a statement failed; an empty digest when the run alerted nothing.
StatusOr<Digest> readDigest(PgConnection& db, long long job);

// "3 changes for 连衣裙 (watch 2): 1 new, 2 price drops".
std::string digestSubject(const Digest& digest);
// Plain text, one line per item, at most `maxItems`.
std::string digestText(const Digest& digest, int maxItems);
// The same in markdown, as chat bots show it.
std::string digestMarkdown(const Digest& digest, int maxItems);
// The JSON document of a webhook; `key` is the idempotency key.
std::string digestJson(const Digest& digest, int maxItems, const std::string& key);

}  // namespace controller::farm
