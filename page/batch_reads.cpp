#include "page/batch_reads.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <typeinfo>

namespace page {
namespace {

// An object whose every read ends with a fixed outcome; reading it through a
// holder records that outcome for the thread.
class OutcomeObject : public host::AutomationObject {
 public:
  explicit OutcomeObject(host::AutomationError error) : error_(error) {}
  host::Result<host::Variant> read(std::string_view, std::span<const host::Variant>) override {
    // Success needs a value in place of an error, so that recordOutcome can record kNone too.
    if (error_ == host::AutomationError::kNone) return host::Variant();
    return error_;
  }
  host::AutomationError write(std::string_view, const host::Variant&) override { return error_; }
  host::Result<host::Variant> call(std::string_view, std::span<const host::Variant>) override { return error_; }
  host::Result<std::shared_ptr<host::AutomationObject>> queryInterface(std::string_view) override {
    return host::AutomationError::kNotSupported;
  }
  host::Result<std::string> defaultText() override { return std::string(); }

 private:
  host::AutomationError error_;
};

// An object answering its planned reads from a plan's answers, and
// everything else from the object itself.
class PlannedObject : public host::AutomationObject {
 public:
  // One stored read, found again by its name and exact arguments. Once used is set, the value has
  // been moved out and must not be read again.
  struct Answer {
    std::string name;
    std::vector<host::Variant> arguments;
    host::Result<host::Variant> value;
    bool used = false;
  };

  explicit PlannedObject(std::shared_ptr<host::AutomationObject> object) : object_(std::move(object)) {}

  // Order matters: two equal reads in a plan are answered in the order they were added.
  void addAnswer(Answer answer) { answers_.push_back(std::move(answer)); }
  void setEachTexts(std::vector<host::Result<std::string>> texts) { eachTexts_ = std::move(texts); }
  // Moves the texts out, so a second call gets an empty list.
  std::vector<host::Result<std::string>> takeEachTexts() { return std::move(eachTexts_); }
  void addItems(std::vector<host::ObjectHolder> items) { items_.push_back(std::move(items)); }

  host::Result<host::Variant> read(std::string_view name, std::span<const host::Variant> arguments) override {
    // A second read of the same property finds its answer used and asks the object, so it sees the
    // page's current state.
    if (std::optional<host::Result<host::Variant>> answer = takeAnswer(name, arguments)) return std::move(*answer);
    return object_->read(name, arguments);
  }
  host::AutomationError write(std::string_view name, const host::Variant& value) override {
    // Writes and calls go straight to the object and leave stored answers in place; a planned read
    // taken afterwards still gives the value fetched before.
    return object_->write(name, value);
  }
  host::Result<host::Variant> call(std::string_view name, std::span<const host::Variant> arguments) override {
    return object_->call(name, arguments);
  }
  host::Result<std::shared_ptr<host::AutomationObject>> queryInterface(std::string_view iid) override {
    return object_->queryInterface(iid);
  }
  host::Result<std::string> defaultText() override { return object_->defaultText(); }
  bool alive() const override { return object_->alive(); }
  std::vector<host::ObjectHolder> items(int count) override {
    if (std::optional<std::vector<host::ObjectHolder>> answer = takeItems(count)) return std::move(*answer);
    return object_->items(count);
  }
  // A plan over planned reads takes their answers (they move to the new
  // plan); reads without an answer here are not made. A plan of which
  // nothing has an answer here goes to the object.
  std::vector<host::PlannedAnswer> readPlan(std::span<const host::PlannedRead> reads) override {
    // Answers line up with the reads by index. A read skipped below keeps made as it was created,
    // and reads that depend on it find no source or count and are skipped in turn.
    std::vector<host::PlannedAnswer> answers(reads.size());
    std::vector<PlannedObject*> sources(reads.size(), nullptr);
    bool anyMade = false;
    for (size_t k = 0; k < reads.size(); ++k) {
      const host::PlannedRead& planned = reads[k];
      if (planned.eachOf >= 0) continue;  // reads of each item are only ever made by the object
      // A negative from means this object. Otherwise the source must come from an earlier read,
      // since sources is filled in as the loop advances.
      PlannedObject* source = planned.from < 0 ? this
                              : static_cast<size_t>(planned.from) < k ? sources[static_cast<size_t>(planned.from)]
                                                                        : nullptr;
      if (!source) continue;
      if (planned.countFrom >= 0) {
        std::optional<int> count = plannedCount(answers, planned.countFrom, k);
        if (!count) continue;
        std::optional<std::vector<host::ObjectHolder>> items = source->takeItems(*count);
        if (!items) continue;
        answers[k].items = std::move(*items);
      } else {
        std::optional<host::Result<host::Variant>> value = source->takeAnswer(planned.name, planned.arguments);
        if (!value) continue;
        answers[k].value = std::move(*value);
        const host::Variant& got = answers[k].value.value;
        // Only an object that was wrapped by an earlier plan holds answers of its own. For another
        // object the cast gives null, and reads from it are skipped.
        if (got.type() == host::Variant::Type::kObject)
          sources[k] = dynamic_cast<PlannedObject*>(got.objectValue().get());
      }
      answers[k].made = anyMade = true;
    }
    // The plan is sent on whole only when nothing was taken here, so answers already moved out are
    // not fetched again.
    return anyMade ? answers : object_->readPlan(reads);
  }

 private:
  std::optional<host::Result<host::Variant>> takeAnswer(std::string_view name,
                                                        std::span<const host::Variant> arguments) {
    for (Answer& answer : answers_) {
      // The four-iterator form of equal also compares the lengths, so a read with fewer or more
      // arguments does not match.
      if (answer.used || answer.name != name || !std::equal(answer.arguments.begin(), answer.arguments.end(),
                                                            arguments.begin(), arguments.end()))
        continue;
      answer.used = true;
      return std::move(answer.value);
    }
    return std::nullopt;
  }
  std::optional<std::vector<host::ObjectHolder>> takeItems(int count) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      // Lists are told apart by size alone. If the page returned fewer items than asked for, the
      // sizes differ and the request goes to the object.
      if (static_cast<int>(it->size()) != count) continue;
      std::vector<host::ObjectHolder> answer = std::move(*it);
      items_.erase(it);
      return answer;
    }
    return std::nullopt;
  }
  // The number of items a planned items read asks for, as readPlan takes it
  // from read `countFrom` (before read `k`).
  static std::optional<int> plannedCount(const std::vector<host::PlannedAnswer>& answers, int countFrom, size_t k) {
    // The count must come from an earlier read, because later answers are not filled in yet.
    if (static_cast<size_t>(countFrom) >= k) return std::nullopt;
    const host::PlannedAnswer& count = answers[static_cast<size_t>(countFrom)];
    if (!count.made || !count.value.ok()) return std::nullopt;
    host::Variant::Type type = count.value.value.type();
    // Only numeric types pass, so the toNumber result below can be dereferenced.
    if (type != host::Variant::Type::kDouble && type != host::Variant::Type::kInt32) return std::nullopt;
    double n = std::trunc(*count.value.value.toNumber());
    // Written as a negated comparison so that NaN is refused too, along with values too large for
    // an int.
    if (!(n < 2147483648.0)) return std::nullopt;
    // A negative count asks for no items: 44.9 was cut to 44 above, and -3 becomes 0.
    return n > 0 ? static_cast<int>(n) : 0;
  }

  std::shared_ptr<host::AutomationObject> object_;
  std::vector<Answer> answers_;
  std::vector<std::vector<host::ObjectHolder>> items_;
  std::vector<host::Result<std::string>> eachTexts_;
};

// A read's value as text, converted as propertyText converts (a failed read
// gives "").
host::Result<std::string> textOf(const host::Result<host::Variant>& read) {
  // The error is passed on, so a caller can tell a failed read from a value that has no text,
  // which becomes "".
  if (!read.ok()) return read.error;
  return read.value.toText().value_or(std::string());
}

// Texts of each object, each run of one implementation through its batch
// form (readEachTested when a test is given).
std::vector<host::Result<std::string>> readTexts(std::span<const host::ObjectHolder> objects, std::string_view name,
                                                 const host::TextTest* test) {
  std::vector<host::Result<std::string>> texts;
  texts.reserve(objects.size());
  size_t start = 0;
  while (start < objects.size()) {
    // An empty holder gets an error in its place, so that texts[i] still belongs to objects[i].
    if (objects[start].isEmpty()) {
      texts.emplace_back(host::AutomationError::kEmptyObject);
      ++start;
      continue;
    }
    host::AutomationObject& first = *objects[start].get();
    // The batch call is made on the first object for the whole run, so a run must hold a single
    // class. Objects of classes A, A, empty, B give a batch of two, an error and a batch of one:
    // four results in order.
    size_t end = start + 1;
    while (end < objects.size() && !objects[end].isEmpty() && typeid(*objects[end].get()) == typeid(first)) ++end;
    std::span<const host::ObjectHolder> part = objects.subspan(start, end - start);
    std::vector<host::Result<host::Variant>> run = test ? first.readEachTested(part, name, *test)
                                                        : first.readEach(part, name);
    for (size_t i = 0; i < end - start; ++i) {
      // A batch form may return fewer results than objects; the gap is filled with errors to keep
      // the indexes aligned.
      if (i >= run.size()) {
        texts.emplace_back(host::AutomationError::kNotSupported);
      } else {
        texts.push_back(textOf(run[i]));
      }
    }
    start = end;
  }
  // Leaves the last object's outcome, as reading them one after another would. An empty list
  // leaves the earlier outcome untouched.
  if (!texts.empty()) recordOutcome(texts.back().error);
  return texts;
}


}  // namespace

// Returns a holder to use in place of root. The plan only saves exchanges: a read it does not
// cover, or whose answer was not made, still works because the wrapper passes it on to the real
// object.
host::ObjectHolder withPlannedReads(const host::ObjectHolder& root, std::span<const host::PlannedRead> reads) {
  if (root.isEmpty() || reads.empty()) return root;
  std::vector<host::PlannedAnswer> answers = root.get()->readPlan(reads);
  if (!answers.empty() && !answers.front().made && isUnanswered(answers.front().value.error)) {
    // The page did not answer: the reads one by one would wait in vain too.
    recordOutcome(answers.front().value.error);
    return root;
  }
  // Replaces an older failure, which pageCouldNotAnswer would otherwise take for the outcome of
  // this plan.
  recordOutcome(host::AutomationError::kNone);
  auto planned = std::make_shared<PlannedObject>(root.shared());
  // The wrapper of each read's source: the root, or the wrapper made for the
  // object an earlier read gave.
  std::vector<std::shared_ptr<PlannedObject>> wrappers(reads.size());
  // Runs in plan order, so the wrapper of a source exists before the reads that depend on it are
  // stored.
  for (size_t k = 0; k < reads.size() && k < answers.size(); ++k) {
    host::PlannedAnswer& answer = answers[k];
    if (!answer.made) continue;
    if (reads[k].eachOf >= 0) {
      std::vector<host::Result<std::string>> texts;
      texts.reserve(answer.each.size());
      for (const host::Result<host::Variant>& read : answer.each) texts.push_back(textOf(read));
      // These texts sit on the root's wrapper, whichever collection they came from, because
      // takeEachItemTexts is given that wrapper. A second such read in one plan would replace the
      // first.
      planned->setEachTexts(std::move(texts));
      continue;
    }
    int from = reads[k].from;
    if (from >= static_cast<int>(k)) continue;
    const std::shared_ptr<PlannedObject>& source = from < 0 ? planned : wrappers[static_cast<size_t>(from)];
    // The source has no wrapper if its read was not made or gave no object, so there is nowhere to
    // keep this answer.
    if (!source) continue;
    if (reads[k].countFrom >= 0) {
      source->addItems(std::move(answer.items));
      continue;
    }
    host::Result<host::Variant> value = std::move(answer.value);
    // Wraps a returned object so that reads made from it find their own answers. For a planned
    // "all" followed by its "length", reading "all" from the root gives this wrapper, which then
    // answers "length".
    if (value.ok() && value.value.type() == host::Variant::Type::kObject && value.value.objectValue().get()) {
      wrappers[k] = std::make_shared<PlannedObject>(value.value.objectValue().shared());
      value = host::Variant(host::ObjectHolder(wrappers[k]));
    }
    // Failed reads are stored as well, so the caller gets the error once without a new exchange.
    source->addAnswer({reads[k].name, reads[k].arguments, std::move(value)});
  }
  return host::ObjectHolder(planned);
}

// Appends only, so the indexes inside the given plan stay valid. After a plan of 4 reads, "frames"
// is read 4 and its "length" read 5, with 4 as its source.
std::vector<host::PlannedRead> framesPlan(std::vector<host::PlannedRead> plan) {
  int frames = static_cast<int>(plan.size());
  plan.push_back({-1, "frames", {}, -1});
  plan.push_back({frames, "length", {}, -1});
  return plan;
}

std::vector<host::PlannedRead> documentElementsPlan(std::string_view tag, bool withItems,
                                                    std::vector<host::PlannedRead> plan, const EachItemRead* each) {
  int all = static_cast<int>(plan.size());
  plan.push_back({-1, "all", {}, -1});
  int collection = all;
  if (!(tag.empty() || tag == "*")) {
    collection = static_cast<int>(plan.size());
    plan.push_back({all, "tags", {host::Variant(tag)}, -1});
  }
  int length = static_cast<int>(plan.size());
  plan.push_back({collection, "length", {}, -1});
  if (withItems) {
    int items = static_cast<int>(plan.size());
    plan.push_back({collection, "", {}, length});
    if (each) plan.push_back(host::PlannedRead::eachItem(items, each->name, each->limit, each->test, each->stopAfter));
  }
  return framesPlan(std::move(plan));
}

// Separates a page that gave no reply from one that replied with an error; only the first makes it
// pointless to go on asking.
bool isUnanswered(host::AutomationError error) {
  return error == host::AutomationError::kTimeout || error == host::AutomationError::kBrowserGone;
}

// Judges the thread's last recorded outcome by its text, so call it straight after the read in
// question, before another read replaces the outcome.
bool pageCouldNotAnswer() {
  std::string outcome = host::lastErrorText();
  return !outcome.empty() && (outcome == host::automationErrorText(host::AutomationError::kTimeout) ||
                              outcome == host::automationErrorText(host::AutomationError::kBrowserGone));
}

std::vector<host::Result<std::string>> takeEachItemTexts(const host::ObjectHolder& planned) {
  // withPlannedReads may hand back the root unwrapped; the cast then normally gives null and the
  // result is an empty list, not an error.
  auto* object = dynamic_cast<PlannedObject*>(planned.get());
  return object ? object->takeEachTexts() : std::vector<host::Result<std::string>>();
}

void recordOutcome(host::AutomationError error) {
  // The outcome is set by reading through a holder, so a throwaway object that ends with the
  // wanted error is read once.
  host::ObjectHolder(std::make_shared<OutcomeObject>(error)).readVariant("outcome");
}

std::vector<host::Result<std::string>> readTextOfEach(std::span<const host::ObjectHolder> objects,
                                                      std::string_view name) {
  return readTexts(objects, name, nullptr);
}

// The test goes down to each run's batch read; it is passed by address and needs to live only for
// this call.
std::vector<host::Result<std::string>> readTextOfEach(std::span<const host::ObjectHolder> objects,
                                                      std::string_view name, const host::TextTest& test) {
  return readTexts(objects, name, &test);
}

}  // namespace page
