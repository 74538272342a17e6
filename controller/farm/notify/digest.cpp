#include "controller/farm/notify/digest.h"

#include <nlohmann/json.hpp>

namespace controller::farm {
namespace {

using nlohmann::json;

const char* const kKindOrder[] = {"anomaly", "incomplete", "new", "back", "price_drop", "price_rise",
                                  "below", "above", "gone"};

std::string plural(long long count, const std::string& kind) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"new", "new"},           {"gone", "gone"},          {"back", "back"},
      {"price_drop", "price drop"}, {"price_rise", "price rise"}, {"below", "below a line"},
      {"above", "above a line"}, {"anomaly", "anomaly"},     {"incomplete", "incomplete run"}};
  std::string word = kind;
  for (const auto& [name, text] : kWords)
    if (kind == name) word = text;
  const bool countable = kind == "price_drop" || kind == "price_rise" || kind == "incomplete";
  return std::to_string(count) + " " + word + (countable && count != 1 ? "s" : "") +
         (kind == "anomaly" && count != 1 ? " (several)" : "");
}

std::string countsText(const Digest& digest) {
  std::string text;
  for (const auto& [kind, count] : digest.counts) text += (text.empty() ? "" : ", ") + plural(count, kind);
  return text;
}

// "¥59.00 → ¥49.00", "now ¥49.00", "was ¥59.00", "below ¥50: ¥49.00".
std::string pricesText(const DigestLine& line) {
  auto yuan = [](const std::optional<std::string>& price) { return price ? "¥" + *price : std::string("?"); };
  if (line.kind == "below" || line.kind == "above")
    return line.kind + " ¥" + line.line.value_or("?") + ": " + yuan(line.oldPrice) + " → " + yuan(line.newPrice);
  if (line.oldPrice && line.newPrice) return yuan(line.oldPrice) + " → " + yuan(line.newPrice);
  if (line.newPrice) return yuan(line.newPrice);
  if (line.oldPrice) return "was " + yuan(line.oldPrice);
  return "";
}

std::string lineText(const DigestLine& line) {
  if (!line.detail.empty()) return line.kind + ": " + line.detail;
  std::string text = line.kind + ": " + (line.title.empty() ? line.itemId : line.title);
  const std::string prices = pricesText(line);
  if (!prices.empty()) text += " " + prices;
  if (!line.url.empty()) text += " " + line.url;
  return text;
}

// Markdown: brackets and parentheses of a title would break a link.
std::string markdownSafe(std::string text) {
  for (char& c : text)
    if (c == '[' || c == ']' || c == '(' || c == ')' || c == '*' || c == '_' || c == '`') c = ' ';
  return text;
}

std::string urlSafe(const std::string& url) {
  std::string text;
  for (char c : url) {
    if (c == '(') text += "%28";
    else if (c == ')') text += "%29";
    else if (c == ' ') text += "%20";
    else text += c;
  }
  return text;
}

}  // namespace

StatusOr<Digest> readDigest(PgConnection& db, long long job) {
  PgResult head = db.exec(
      "SELECT w.id, coalesce(w.name, w.url), w.url, "
      "  to_char(coalesce(r.judged_at, now()) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') "
      "FROM farm.jobs j JOIN farm.watches w ON w.id = j.watch_id LEFT JOIN farm.watch_runs r ON r.job_id = j.id "
      "WHERE j.id = $1",
      {job});
  if (!head.ok()) return head.status();
  Digest digest;
  digest.run = job;
  if (head.rows() == 0) return digest;
  digest.watch = head.number(0, 0);
  digest.watchName = head.text(0, 1);
  digest.watchUrl = head.text(0, 2);
  digest.runTime = head.text(0, 3);
  PgResult rows = db.exec(
      "SELECT kind, coalesce(item_id, ''), to_char(old_price, 'FM999999999990.00'), "
      "  to_char(new_price, 'FM999999999990.00'), trim_scale(line)::text, coalesce(title, ''), "
      "  coalesce(url, ''), coalesce(detail, '') FROM farm.changes WHERE job_id = $1 AND alerted ORDER BY id",
      {job});
  if (!rows.ok()) return rows.status();
  std::vector<DigestLine> lines;
  for (int row = 0; row < rows.rows(); ++row) {
    DigestLine line;
    line.kind = rows.text(row, 0);
    line.itemId = rows.text(row, 1);
    line.oldPrice = rows.optionalText(row, 2);
    line.newPrice = rows.optionalText(row, 3);
    line.line = rows.optionalText(row, 4);
    line.title = rows.text(row, 5);
    line.url = rows.text(row, 6);
    line.detail = rows.text(row, 7);
    lines.push_back(std::move(line));
  }
  // Kinds in a fixed order (trouble first), items in the order found.
  for (const char* kind : kKindOrder) {
    long long count = 0;
    for (const DigestLine& line : lines) {
      if (line.kind != kind) continue;
      ++count;
      digest.lines.push_back(line);
    }
    if (count > 0) digest.counts.emplace_back(kind, count);
  }
  return digest;
}

std::string digestSubject(const Digest& digest) {
  const size_t total = digest.lines.size();
  return std::to_string(total) + (total == 1 ? " change" : " changes") + " for " + digest.watchName + " (watch " +
         std::to_string(digest.watch) + "): " + countsText(digest);
}

std::string digestText(const Digest& digest, int maxItems) {
  std::string text = digestSubject(digest) + "\n";
  text += "run " + std::to_string(digest.run) + " at " + digest.runTime + ", " + digest.watchUrl + "\n\n";
  int shown = 0;
  for (const DigestLine& line : digest.lines) {
    if (shown == maxItems) break;
    text += "- " + lineText(line) + "\n";
    ++shown;
  }
  if (digest.lines.size() > static_cast<size_t>(shown))
    text += "and " + std::to_string(digest.lines.size() - static_cast<size_t>(shown)) + " more\n";
  return text;
}

std::string digestMarkdown(const Digest& digest, int maxItems) {
  std::string text = "**" + markdownSafe(digestSubject(digest)) + "**\n\n";
  text += "run " + std::to_string(digest.run) + " at " + digest.runTime + "\n\n";
  int shown = 0;
  for (const DigestLine& line : digest.lines) {
    if (shown == maxItems) break;
    ++shown;
    if (!line.detail.empty()) {
      text += "- **" + line.kind + "**: " + markdownSafe(line.detail) + "\n";
      continue;
    }
    const std::string title = markdownSafe(line.title.empty() ? line.itemId : line.title);
    text += "- **" + line.kind + "** " + (line.url.empty() ? title : "[" + title + "](" + urlSafe(line.url) + ")");
    const std::string prices = pricesText(line);
    text += (prices.empty() ? "" : " " + prices) + "\n";
  }
  if (digest.lines.size() > static_cast<size_t>(shown))
    text += "\nand " + std::to_string(digest.lines.size() - static_cast<size_t>(shown)) + " more\n";
  return text;
}

std::string digestJson(const Digest& digest, int maxItems, const std::string& key) {
  json counts = json::object();
  for (const auto& [kind, count] : digest.counts) counts[kind] = count;
  json changes = json::array();
  int shown = 0;
  for (const DigestLine& line : digest.lines) {
    if (shown == maxItems) break;
    ++shown;
    auto price = [](const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); };
    json change = {{"kind", line.kind}};
    if (!line.itemId.empty()) change["item_id"] = line.itemId;
    if (!line.title.empty()) change["title"] = line.title;
    if (!line.url.empty()) change["url"] = line.url;
    if (line.oldPrice || line.newPrice) {
      change["old_price"] = price(line.oldPrice);
      change["new_price"] = price(line.newPrice);
    }
    if (line.line) change["line"] = *line.line;
    if (!line.detail.empty()) change["detail"] = line.detail;
    changes.push_back(std::move(change));
  }
  json document = {{"idempotency_key", key},
                   {"watch", {{"id", digest.watch}, {"name", digest.watchName}, {"url", digest.watchUrl}}},
                   {"run", {{"id", digest.run}, {"at", digest.runTime}}},
                   {"summary", digestSubject(digest)},
                   {"counts", counts},
                   {"changes", changes},
                   {"more", static_cast<long long>(digest.lines.size()) - shown}};
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace controller::farm
