#include "host/chromium/bridge_compact.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "host/chromium/bridge_wire.h"
#include "host/chromium/bridge_host_requests.h"
#include "host/chromium/long_text.h"
#include "host/chromium/remote_object.h"
#include "base/codepage.h"

namespace host::chromium {

// end runs ahead while each handle is one more than the last. Handles 7, 8, 20 give 7-8,20; a
// repeated handle breaks the run, so 5, 5 gives 5,5.
std::string handleListText(std::span<const int64_t> handles) {
  std::string text;
  size_t i = 0;
  while (i < handles.size()) {
    size_t end = i + 1;
    while (end < handles.size() && handles[end] == handles[end - 1] + 1) ++end;
    if (!text.empty()) text.push_back(',');
    text += std::to_string(handles[i]);
    if (end - i > 1) {
      text.push_back('-');
      text += std::to_string(handles[end - 1]);
    }
    i = end;
  }
  return text;
}

namespace {

// Reads the compact batch text of bridge.js, one entry at a time.
class CompactReader {
 public:
  CompactReader(const std::shared_ptr<ExecutionContext>& context, std::string_view text)
      : context_(context), text_(text) {}

  bool atEnd() const { return at_ >= text_.size(); }

  // Consumes the "." that ends a batch that stopped early, when it is the
  // last thing left.
  bool stopped() {
    // Adding to at_ rather than subtracting from the size keeps an empty text from wrapping
    // around. A stop mark with text behind it is not accepted here and then fails in readEntry.
    if (at_ + 1 != text_.size() || text_[at_] != static_cast<char>(CompactEntry::kStopped)) return false;
    ++at_;
    return true;
  }

  // Consumes a "-" (a planned read that was not made) when one comes next.
  bool takeNotMade() {
    if (atEnd() || text_[at_] != static_cast<char>(CompactEntry::kNotMade)) return false;
    ++at_;
    return true;
  }

  // Reads one entry, appending its values (a run gives several) to `out`;
  // false for a malformed entry or one that would pass `limit` values.
  bool readEntry(std::vector<Result<Variant>>& out, size_t limit) {
    if (atEnd() || out.size() >= limit) return false;
    auto type = static_cast<CompactEntry>(text_[at_++]);
    switch (type) {
      case CompactEntry::kNothing: out.emplace_back(Variant()); return true;
      case CompactEntry::kTrue: out.emplace_back(Variant(true)); return true;
      case CompactEntry::kFalse: out.emplace_back(Variant(false)); return true;
      case CompactEntry::kNaN: out.emplace_back(Variant(std::numeric_limits<double>::quiet_NaN())); return true;
      case CompactEntry::kInfinity: out.emplace_back(Variant(std::numeric_limits<double>::infinity())); return true;
      case CompactEntry::kMinusInfinity: out.emplace_back(Variant(-std::numeric_limits<double>::infinity())); return true;
      case CompactEntry::kNumber: {
        size_t end = text_.find(';', at_);
        if (end == std::string_view::npos) return false;
        double value = 0;
        auto [rest, error] = std::from_chars(text_.data() + at_, text_.data() + end, value);
        if (error != std::errc() || rest != text_.data() + end) return false;
        at_ = end + 1;
        out.emplace_back(Variant(value));
        return true;
      }
      case CompactEntry::kText:
      case CompactEntry::kHostRequest: {
        uint64_t units = 0;
        if (!readNumber(units, ':')) return false;
        size_t start = at_;
        if (!skipUtf16Units(units)) return false;
        std::string_view text = text_.substr(start, at_ - start);
        if (type == CompactEntry::kText) {
          out.emplace_back(Variant(base::utf8ToAnsi(text)));
          return true;
        }
        json request = json::parse(text, nullptr, false);
        if (!request.is_array() || request.size() != 2 || !request[0].is_string()) return false;
        out.push_back(hostRequest(context_, request[0].get<std::string>(), request[1]));
        return true;
      }
      case CompactEntry::kObject:
      case CompactEntry::kObjectRun: {
        if (atEnd()) return false;
        ObjectKind kind = objectKindOf(text_[at_++]);
        uint64_t first = 0, count = 1;
        if (type == CompactEntry::kObject && !readNumber(first, ';')) return false;
        if (type == CompactEntry::kObjectRun && (!readNumber(first, ',') || !readNumber(count, ';'))) return false;
        if (count > limit - out.size()) return false;
        for (uint64_t k = 0; k < count; ++k)
          out.emplace_back(Variant(ObjectHolder(
              std::make_shared<RemoteObject>(context_, static_cast<int64_t>(first + k), kind))));
        return true;
      }
      case CompactEntry::kFailure: {
        if (atEnd()) return false;
        out.emplace_back(failureKind(static_cast<FailureCode>(text_[at_++])));
        return true;
      }
      case CompactEntry::kLongText: {
        uint64_t handle = 0, bytes = 0;
        if (!readNumber(handle, ',') || !readNumber(bytes, ';')) return false;
        Result<std::string> text = readLongText(context_, static_cast<int64_t>(handle), bytes);
        if (text.ok()) out.emplace_back(Variant(std::move(text.value)));
        else out.emplace_back(text.error);
        return true;
      }
      case CompactEntry::kEmptyTexts: {
        uint64_t count = 0;
        if (!readNumber(count, ';') || count > limit - out.size()) return false;
        out.resize(out.size() + count, Result<Variant>(Variant(std::string())));
        return true;
      }
      case CompactEntry::kNotMade:
      case CompactEntry::kStopped: break;  // only where takeNotMade and stopped look for them
    }
    return false;
  }

 private:
  // Decimal digits up to `end`, which is consumed.
  bool readNumber(uint64_t& value, char end) {
    size_t stop = text_.find(end, at_);
    if (stop == std::string_view::npos) return false;
    // The digits must fill the field: an empty field, a sign, a stray character or a value beyond
    // 64 bits is refused, and at_ then stays put.
    auto [rest, error] = std::from_chars(text_.data() + at_, text_.data() + stop, value);
    if (error != std::errc() || rest != text_.data() + stop) return false;
    at_ = stop + 1;
    return true;
  }

  // Moves past `units` UTF-16 code units of UTF-8 text (a four-byte sequence
  // is two units).
  bool skipUtf16Units(uint64_t units) {
    while (units > 0) {
      if (atEnd()) return false;
      unsigned char lead = static_cast<unsigned char>(text_[at_]);
      // The lead byte gives the length in bytes. With two units left, a four-byte character uses
      // both and at_ moves by four; with one left it is refused, as a surrogate pair can't be
      // split.
      size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      uint64_t taken = length == 4 ? 2 : 1;
      if (taken > units || at_ + length > text_.size()) return false;
      at_ += length;
      units -= taken;
    }
    return true;
  }

  // Held by reference, so the reader must not outlive the caller's pointer.
  const std::shared_ptr<ExecutionContext>& context_;
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

bool decodeBatchAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer, size_t expected,
                       std::vector<Result<Variant>>& out) {
  if (!answer.is_string()) return false;
  CompactReader reader(context, answer.get_ref<const std::string&>());
  std::vector<Result<Variant>> decoded;
  decoded.reserve(expected);
  while (decoded.size() < expected) {
    // An early stop still counts as success, so out may gain fewer than expected values. After the
    // full number the loop no longer looks for the mark, and one standing there makes the answer
    // malformed.
    if (reader.stopped()) break;
    if (!reader.readEntry(decoded, expected)) return false;
  }
  if (!reader.atEnd()) return false;
  out.insert(out.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
  return true;
}

namespace {

// The count that starts a list in a plan's answer: a whole number from 0 to
// `limit`.
std::optional<size_t> countOf(const Result<Variant>& entry, size_t limit) {
  const Variant& count = entry.value;
  // NaN gets past both range comparisons but differs from itself, so the trunc test refuses it
  // along with fractions such as 2.5. The type is tested before the number is read.
  if (!entry.ok() || count.type() != Variant::Type::kDouble || count.doubleValue() < 0 ||
      count.doubleValue() > static_cast<double>(limit) || count.doubleValue() != std::trunc(count.doubleValue()))
    return std::nullopt;
  return static_cast<size_t>(count.doubleValue());
}

}  // namespace

bool decodePlanAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer,
                      std::span<const PlannedRead> reads, std::vector<PlannedAnswer>& out) {
  if (!answer.is_string()) return false;
  CompactReader reader(context, answer.get_ref<const std::string&>());
  std::vector<PlannedAnswer> decoded(reads.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    // The slot keeps its default state and the index still moves on, so answers stay lined up with
    // reads.
    if (reader.takeNotMade()) continue;
    std::vector<Result<Variant>> values;
    if (!reader.readEntry(values, 1)) return false;
    if (reads[k].eachOf >= 0) {
      // Reads of each item: their number, then as many values.
      std::optional<size_t> n = countOf(values.front(), reads[k].eachLimit);
      if (!n) return false;
      while (decoded[k].each.size() < *n) {
        // Failures stay in each as results, whereas the items below keep objects only.
        if (!reader.readEntry(decoded[k].each, *n)) return false;
      }
      decoded[k].made = true;
      continue;
    }
    if (reads[k].countFrom < 0) {
      decoded[k].value = std::move(values.front());
      decoded[k].made = true;
      continue;
    }
    // Items: their number, then as many values.
    std::optional<size_t> count = countOf(values.front(), 2147483647);
    if (!count) return false;
    size_t n = *count;
    std::vector<Result<Variant>> items;
    while (items.size() < n) {
      if (!reader.readEntry(items, n)) return false;
    }
    decoded[k].items.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // Anything but an object leaves a default holder, so item i keeps its position.
      if (items[i].ok() && items[i].value.type() == Variant::Type::kObject)
        decoded[k].items[i] = items[i].value.objectValue();
    }
    decoded[k].made = true;
  }
  if (!reader.atEnd()) return false;
  // Replaces what out held, where decodeBatchAnswer appends.
  out = std::move(decoded);
  return true;
}

}  // namespace host::chromium
