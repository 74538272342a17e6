// ObjectHolder: a counted reference to an automation object, and the late-bound
// operations on it. Include "host/automation.h" to use it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace host {

class AutomationObject;
class Variant;

// Empty, or one counted reference to an AutomationObject. Copying adds a
// reference; clear() and the destructor release it. The last release of a
// remote object releases it in its page.
//
// Every operation records its outcome for the calling thread (lastErrorText):
// "" after a success, "对象为空" when the holder was empty or its page is gone.
// Nothing throws; a failed operation returns the failure value named below.
// Names match without regard to case. A read that finds a function calls it
// with the arguments; a call that finds no function reads the member.
class ObjectHolder {
 public:
  ObjectHolder() = default;
  explicit ObjectHolder(std::shared_ptr<AutomationObject> object) : object_(std::move(object)) {}

  // True when nothing is held, or the held object's page is gone.
  bool isEmpty() const;
  void clear() { object_.reset(); }

  // Member as an object; empty holder on failure.
  ObjectHolder readObject(std::string_view name) const;
  // Member read with one text or number argument ("item", "tags").
  ObjectHolder readObject(std::string_view name, const Variant& argument) const;
  // Member as text; "" on failure.
  std::string readText(std::string_view name) const;
  // Member as a number; 0 on failure.
  double readNumber(std::string_view name) const;
  // Member as a general value; empty Variant on failure.
  Variant readVariant(std::string_view name) const;
  // Writes the member, converted to the type the member holds; false on failure.
  bool writeProperty(std::string_view name, const Variant& value) const;
  // Calls the member with up to 3 texts or ints, or one object; result dropped.
  void invoke(std::string_view name, std::initializer_list<Variant> arguments = {}) const;
  // Calls the member with up to 2 arguments; its result as an object, or empty.
  ObjectHolder invokeObject(std::string_view name, std::initializer_list<Variant> arguments = {}) const;
  // Calls the member with a text and optionally a second value; its result as
  // a bool, false on failure.
  bool invokeBool(std::string_view name, const Variant& text) const;
  bool invokeBool(std::string_view name, const Variant& text, const Variant& byReference) const;
  // Calls the member with texts; its result, or an empty Variant.
  Variant invokeVariant(std::string_view name, std::initializer_list<Variant> arguments = {}) const;
  // Queries the interface named by its braced IID text. True: `target` holds
  // the interface. False: `target` is unchanged.
  bool queryInterface(ObjectHolder& target, std::string_view iid) const;
  // Replaces the content with a picture object made from image bytes (a BMP
  // file); its "Handle" reads as a bitmap handle. False when the bytes hold no
  // image (the holder is then empty).
  bool createPicture(std::span<const unsigned char> image);

  AutomationObject* get() const { return object_.get(); }
  const std::shared_ptr<AutomationObject>& shared() const { return object_; }
  bool sameObject(const ObjectHolder& other) const { return object_ == other.object_; }

 private:
  std::shared_ptr<AutomationObject> object_;
};

// Outcome of the calling thread's last ObjectHolder operation.
std::string lastErrorText();

// Per-thread initialisation of the automation layer, counted: each call of
// automationInitialize is balanced by one automationUninitialize.
void automationInitialize();
void automationUninitialize();
int automationInitializeCount();

}  // namespace host
