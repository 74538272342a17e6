/*
 * Keeps values, methods and interfaces in maps filled by the chained setup calls, then answers
 * automation requests from them. Reads, writes and calls follow one path: count the request, fail
 * if the object is dead or a failure is set, then resolve the name to its stored spelling. Values
 * and methods are separate maps, so one name may be in both, and the kind of request decides which
 * wins.
 */
#include "host/sim/memory_object.h"

#include "base/ascii.h"
#include "host/platform_names.h"

namespace host::sim {
namespace {

// Returns the key inside the map, valid until that entry is erased, or null. If several keys
// differ from the name only in case, the first in map order wins.
template <class Map>
const std::string* findName(const Map& map, std::string_view name) {
  auto exact = map.find(name);
  if (exact != map.end()) return &exact->first;
  for (const auto& [key, unused] : map)
    if (base::equalsIgnoringAsciiCase(key, name)) return &key;
  return nullptr;
}

}  // namespace

MemoryObject& MemoryObject::set(std::string name, Variant value) {
  // Matches the exact spelling only: setting "title" after "Title" adds a second member, whereas
  // write() would change the first.
  values_[std::move(name)] = std::move(value);
  return *this;
}

MemoryObject& MemoryObject::method(std::string name, Method method) {
  methods_[std::move(name)] = std::move(method);
  return *this;
}

MemoryObject& MemoryObject::interface(std::string iid, std::shared_ptr<AutomationObject> object) {
  interfaces_[std::move(iid)] = std::move(object);
  return *this;
}

MemoryObject& MemoryObject::supports(std::string iid) {
  selfInterfaces_.push_back(std::move(iid));
  return *this;
}

MemoryObject& MemoryObject::defaultValue(std::string text) {
  defaultText_ = std::move(text);
  return *this;
}

Variant MemoryObject::value(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? Variant() : it->second;
}

int MemoryObject::readCount(std::string_view name) const {
  auto it = reads_.find(name);
  return it == reads_.end() ? 0 : it->second;
}
int MemoryObject::writeCount(std::string_view name) const {
  auto it = writes_.find(name);
  return it == writes_.end() ? 0 : it->second;
}
int MemoryObject::callCount(std::string_view name) const {
  auto it = calls_.find(name);
  return it == calls_.end() ? 0 : it->second;
}

const std::string* MemoryObject::findValue(std::string_view name) const { return findName(values_, name); }
const std::string* MemoryObject::findMethod(std::string_view name) const { return findName(methods_, name); }

Result<Variant> MemoryObject::read(std::string_view name, std::span<const Variant> arguments) {
  // Counted before the checks, so failed reads count too, and under the spelling asked for:
  // "Title" and "title" have separate counts.
  ++reads_[std::string(name)];
  if (!alive_) return AutomationError::kEmptyObject;
  if (failure_ != AutomationError::kNone) return failure_;
  if (const std::string* key = findValue(name)) {
    // With a value and a method of the same name, a plain read gives the value and a read with
    // arguments runs the method. A value without such a method is returned and the arguments are
    // ignored.
    if (arguments.empty() || !findMethod(name)) return values_.at(*key);
  }
  if (const std::string* key = findMethod(name)) return methods_.at(*key)(arguments);
  return AutomationError::kNoSuchMember;
}

AutomationError MemoryObject::write(std::string_view name, const Variant& value) {
  ++writes_[std::string(name)];
  if (!alive_) return AutomationError::kEmptyObject;
  if (failure_ != AutomationError::kNone) return failure_;
  const std::string* key = findValue(name);
  // An existing member keeps its stored spelling: after set("Title", ...), writing "title" updates
  // "Title". An unknown name creates a new member instead of failing.
  values_[key ? *key : std::string(name)] = value;
  return AutomationError::kNone;
}

Result<Variant> MemoryObject::call(std::string_view name, std::span<const Variant> arguments) {
  ++calls_[std::string(name)];
  if (!alive_) return AutomationError::kEmptyObject;
  if (failure_ != AutomationError::kNone) return failure_;
  // The reverse of read(): the method wins even without arguments, and a value is only the
  // fallback.
  if (const std::string* key = findMethod(name)) return methods_.at(*key)(arguments);
  if (const std::string* key = findValue(name)) return values_.at(*key);
  return AutomationError::kNoSuchMember;
}

// Looks only at alive_, so interface queries still succeed while failWith() makes the members
// fail. The object's own interfaces come before the registered ones. Answering with itself needs
// an object owned by a shared_ptr, as create() makes it; otherwise shared_from_this() throws.
Result<std::shared_ptr<AutomationObject>> MemoryObject::queryInterface(std::string_view iid) {
  if (!alive_) return AutomationError::kEmptyObject;
  for (const std::string& own : selfInterfaces_)
    if (sameInterfaceId(own, iid)) return std::shared_ptr<AutomationObject>(shared_from_this());
  for (const auto& [key, object] : interfaces_)
    if (sameInterfaceId(key, iid)) return object;
  return AutomationError::kNotSupported;
}

Result<std::string> MemoryObject::defaultText() {
  if (!alive_) return AutomationError::kEmptyObject;
  return defaultText_;
}

}  // namespace host::sim
