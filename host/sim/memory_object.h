// MemoryObject: an in-memory automation object for tests and the simulated
// browser. Members are values or functions; names match without regard to
// ASCII case, an exact match first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/automation.h"

namespace host::sim {

class MemoryObject : public AutomationObject, public std::enable_shared_from_this<MemoryObject> {
 public:
  using Method = std::function<Result<Variant>(std::span<const Variant> arguments)>;

  MemoryObject() = default;
  static std::shared_ptr<MemoryObject> create() { return std::make_shared<MemoryObject>(); }

  // Setup. Returns *this for chaining.
  MemoryObject& set(std::string name, Variant value);
  MemoryObject& method(std::string name, Method method);
  // Queries for `iid` (compared as sameInterfaceId does) give `object`.
  MemoryObject& interface(std::string iid, std::shared_ptr<AutomationObject> object);
  // The object answers queries for `iid` with itself.
  MemoryObject& supports(std::string iid);
  MemoryObject& defaultValue(std::string text);
  void setAlive(bool alive) { alive_ = alive; }
  // Every read, write and call fails with `error` (e.g. Timeout: a page whose
  // script keeps the renderer busy past the call deadline); kNone answers again.
  void failWith(AutomationError error) { failure_ = error; }

  // The current value of a member, empty when absent (no case folding).
  Variant value(std::string_view name) const;
  // How often members were read, written and called, by name as asked.
  int readCount(std::string_view name) const;
  int writeCount(std::string_view name) const;
  int callCount(std::string_view name) const;

  Result<Variant> read(std::string_view name, std::span<const Variant> arguments) override;
  AutomationError write(std::string_view name, const Variant& value) override;
  Result<Variant> call(std::string_view name, std::span<const Variant> arguments) override;
  Result<std::shared_ptr<AutomationObject>> queryInterface(std::string_view iid) override;
  Result<std::string> defaultText() override;
  bool alive() const override { return alive_; }

 private:
  // The member name stored for `name`: exact first, else ASCII case-insensitive.
  const std::string* findValue(std::string_view name) const;
  const std::string* findMethod(std::string_view name) const;

  std::map<std::string, Variant, std::less<>> values_;
  std::map<std::string, Method, std::less<>> methods_;
  std::map<std::string, std::shared_ptr<AutomationObject>, std::less<>> interfaces_;
  std::vector<std::string> selfInterfaces_;
  std::map<std::string, int, std::less<>> reads_, writes_, calls_;
  std::string defaultText_ = "[object Object]";
  bool alive_ = true;
  AutomationError failure_ = AutomationError::kNone;
};

// A holder on a new MemoryObject, and the object itself for setup.
inline std::pair<ObjectHolder, std::shared_ptr<MemoryObject>> makeMemoryObject() {
  auto object = MemoryObject::create();
  return {ObjectHolder(object), object};
}

}  // namespace host::sim
