#include "host/object_holder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/automation_object.h"

namespace host {
namespace {

// One outcome per thread: a call on another thread does not disturb the text this thread reads.
thread_local AutomationError lastOutcome = AutomationError::kNone;
thread_local int initializeCount = 0;

void record(AutomationError error) { lastOutcome = error; }

// The object to call, or null after recording "empty".
AutomationObject* target(const ObjectHolder& holder) {
  if (holder.isEmpty()) {
    record(AutomationError::kEmptyObject);
    return nullptr;
  }
  return holder.get();
}

// The outcome of a call: a page that went away during it counts as empty.
template <class T>
Result<T> recorded(Result<T> result) {
  // Success is stored too, so a good call wipes out an earlier failure.
  record(result.error);
  return result;
}

// Objects take their arguments as a span over contiguous storage; the callers keep this vector in
// a local so that it lasts until the call returns.
std::vector<Variant> toVector(std::initializer_list<Variant> arguments) {
  return std::vector<Variant>(arguments.begin(), arguments.end());
}

// Expects a result already recorded: a failed one keeps its own error, and only a successful
// non-object value, such as the number 5, changes the outcome to a type mismatch.
ObjectHolder asObject(const Result<Variant>& result) {
  if (!result.ok()) return ObjectHolder();
  if (result.value.type() == Variant::Type::kObject) return result.value.objectValue();
  if (result.value.isEmpty()) return ObjectHolder();  // null or undefined: no object, no failure
  record(AutomationError::kTypeMismatch);
  return ObjectHolder();
}

}  // namespace

// Asks the object each time, so a holder becomes empty without being touched once its object stops
// being alive.
bool ObjectHolder::isEmpty() const { return !object_ || !object_->alive(); }

ObjectHolder ObjectHolder::readObject(std::string_view name) const {
  AutomationObject* object = target(*this);
  if (!object) return ObjectHolder();
  return asObject(recorded(object->read(name, {})));
}

ObjectHolder ObjectHolder::readObject(std::string_view name, const Variant& argument) const {
  AutomationObject* object = target(*this);
  if (!object) return ObjectHolder();
  // Views the caller's single argument in place, as a span of length one, instead of building a
  // vector.
  return asObject(recorded(object->read(name, std::span<const Variant>(&argument, 1))));
}

std::string ObjectHolder::readText(std::string_view name) const {
  AutomationObject* object = target(*this);
  if (!object) return std::string();
  Result<Variant> result = recorded(object->read(name, {}));
  if (!result.ok()) return std::string();
  std::optional<std::string> text = result.value.toText();
  if (!text) {
    record(AutomationError::kTypeMismatch);
    return std::string();
  }
  return *text;
}

double ObjectHolder::readNumber(std::string_view name) const {
  AutomationObject* object = target(*this);
  if (!object) return 0;
  Result<Variant> result = recorded(object->read(name, {}));
  if (!result.ok()) return 0;
  std::optional<double> number = result.value.toNumber();
  if (!number) {
    record(AutomationError::kTypeMismatch);
    return 0;
  }
  return *number;
}

Variant ObjectHolder::readVariant(std::string_view name) const {
  AutomationObject* object = target(*this);
  if (!object) return Variant();
  Result<Variant> result = recorded(object->read(name, {}));
  // The value is passed on unconverted, so no type mismatch can arise here.
  return result.ok() ? result.value : Variant();
}

bool ObjectHolder::writeProperty(std::string_view name, const Variant& value) const {
  AutomationObject* object = target(*this);
  if (!object) return false;
  AutomationError error = object->write(name, value);
  record(error);
  return error == AutomationError::kNone;
}

void ObjectHolder::invoke(std::string_view name, std::initializer_list<Variant> arguments) const {
  AutomationObject* object = target(*this);
  if (!object) return;
  std::vector<Variant> args = toVector(arguments);
  recorded(object->call(name, args));
}

ObjectHolder ObjectHolder::invokeObject(std::string_view name, std::initializer_list<Variant> arguments) const {
  AutomationObject* object = target(*this);
  if (!object) return ObjectHolder();
  std::vector<Variant> args = toVector(arguments);
  return asObject(recorded(object->call(name, args)));
}

namespace {
// False may mean a real false, a failed call or a value with no truth value; the last of these is
// recorded as a type mismatch.
bool asBool(const Result<Variant>& result) {
  if (!result.ok()) return false;
  std::optional<bool> value = result.value.toBool();
  if (!value) {
    record(AutomationError::kTypeMismatch);
    return false;
  }
  return *value;
}
}  // namespace

bool ObjectHolder::invokeBool(std::string_view name, const Variant& text) const {
  AutomationObject* object = target(*this);
  if (!object) return false;
  return asBool(recorded(object->call(name, std::span<const Variant>(&text, 1))));
}

bool ObjectHolder::invokeBool(std::string_view name, const Variant& text, const Variant& byReference) const {
  AutomationObject* object = target(*this);
  if (!object) return false;
  Variant args[2] = {text, byReference};
  return asBool(recorded(object->call(name, args)));
}

Variant ObjectHolder::invokeVariant(std::string_view name, std::initializer_list<Variant> arguments) const {
  AutomationObject* object = target(*this);
  if (!object) return Variant();
  std::vector<Variant> args = toVector(arguments);
  Result<Variant> result = recorded(object->call(name, args));
  return result.ok() ? result.value : Variant();
}

// Assigns targetHolder only on success; after a failure it still holds what it held before.
bool ObjectHolder::queryInterface(ObjectHolder& targetHolder, std::string_view iid) const {
  AutomationObject* object = target(*this);
  if (!object) return false;
  Result<std::shared_ptr<AutomationObject>> result = object->queryInterface(iid);
  record(result.error);
  if (!result.ok() || !result.value) {
    // A query that succeeds without giving an object counts as not supported, so a false return
    // never leaves the outcome at no error.
    if (result.ok()) record(AutomationError::kNotSupported);
    return false;
  }
  targetHolder = ObjectHolder(std::move(result.value));
  return true;
}

std::string lastErrorText() { return automationErrorText(lastOutcome); }

void automationInitialize() { ++initializeCount; }
void automationUninitialize() {
  // A surplus call is ignored, so the thread's count never drops below zero.
  if (initializeCount > 0) --initializeCount;
}
int automationInitializeCount() { return initializeCount; }

// Default batch forms: plain loops over the single calls.
std::vector<Result<Variant>> AutomationObject::readEach(std::span<const ObjectHolder> objects, std::string_view name) {
  std::vector<Result<Variant>> results;
  results.reserve(objects.size());
  for (const ObjectHolder& holder : objects) {
    if (holder.isEmpty()) {
      // An empty holder still takes up a slot, which keeps results[i] the answer for objects[i].
      results.emplace_back(AutomationError::kEmptyObject);
      continue;
    }
    results.push_back(holder.get()->read(name, {}));
  }
  return results;
}

std::vector<Result<Variant>> AutomationObject::readEachTested(std::span<const ObjectHolder> objects,
                                                              std::string_view name, const TextTest&) {
  // The test is not applied here, so the results include texts that fail it.
  return readEach(objects, name);
}

// Gives exactly one holder per index below count, empty where the read fails or yields no object;
// a count of zero or less gives an empty list.
std::vector<ObjectHolder> AutomationObject::items(int count) {
  std::vector<ObjectHolder> result;
  for (int i = 0; i < count; ++i) {
    Variant index(static_cast<double>(i));
    Result<Variant> item = read("item", std::span<const Variant>(&index, 1));
    result.push_back(item.ok() && item.value.type() == Variant::Type::kObject ? item.value.objectValue()
                                                                               : ObjectHolder());
  }
  return result;
}

std::vector<PlannedAnswer> AutomationObject::readPlan(std::span<const PlannedRead> reads) {
  std::vector<PlannedAnswer> answers(reads.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    const PlannedRead& planned = reads[k];
    if (planned.eachOf >= 0) {
      if (static_cast<size_t>(planned.eachOf) >= k || !answers[static_cast<size_t>(planned.eachOf)].made) continue;
      const std::vector<ObjectHolder>& items = answers[static_cast<size_t>(planned.eachOf)].items;
      std::span<const ObjectHolder> first(items.data(), std::min(items.size(), planned.eachLimit));
      if (std::any_of(first.begin(), first.end(), [](const ObjectHolder& item) { return !item.get(); })) continue;
      answers[k].made = true;
      if (planned.eachStopAfter == 0) {
        if (!first.empty()) answers[k].each = first.front().get()->readEachTested(first, planned.name, planned.eachTest);
        continue;
      }
      // One by one, up to that many successful reads (each may pass).
      size_t succeeded = 0;
      for (size_t i = 0; i < first.size() && succeeded < planned.eachStopAfter; ++i) {
        answers[k].each.push_back(first[i].get()->read(planned.name, {}));
        if (answers[k].each.back().ok()) ++succeeded;
      }
      continue;
    }
    AutomationObject* source = this;
    if (planned.from >= 0) {
      if (static_cast<size_t>(planned.from) >= k) continue;
      const PlannedAnswer& from = answers[static_cast<size_t>(planned.from)];
      if (!from.made || !from.value.ok() || from.value.value.type() != Variant::Type::kObject ||
          from.value.value.objectValue().isEmpty())
        continue;
      source = from.value.value.objectValue().get();
    } else if (!alive()) {
      continue;
    }
    if (planned.countFrom >= 0) {
      if (static_cast<size_t>(planned.countFrom) >= k) continue;
      const PlannedAnswer& count = answers[static_cast<size_t>(planned.countFrom)];
      if (!count.made || !count.value.ok()) continue;
      Variant::Type type = count.value.value.type();
      if (type != Variant::Type::kDouble && type != Variant::Type::kInt32) continue;
      double n = std::trunc(*count.value.value.toNumber());
      if (!(n < 2147483648.0)) continue;
      answers[k].items = source->items(n > 0 ? static_cast<int>(n) : 0);
    } else {
      answers[k].value = source->read(planned.name, planned.arguments);
    }
    answers[k].made = true;
  }
  return answers;
}

}  // namespace host
