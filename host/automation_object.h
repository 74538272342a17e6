// AutomationObject: the interface behind every ObjectHolder.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/automation_error.h"
#include "host/variant.h"

namespace host {

// An object reached by late-bound calls: members named by text at run time,
// without regard to case. Implementations: remote JavaScript objects of a
// browser page, local objects (pictures, frame browsers), in-memory test
// objects. All calls come from the GUI thread; none throws.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;

  // Reads a member. With arguments, a member that is a function is called with
  // them (indexed properties such as "item" and "tags").
  virtual Result<Variant> read(std::string_view name, std::span<const Variant> arguments) = 0;
  // Writes a member, converting the value to the type the member holds.
  virtual AutomationError write(std::string_view name, const Variant& value) = 0;
  // Calls a member; a member that is no function is read instead.
  virtual Result<Variant> call(std::string_view name, std::span<const Variant> arguments) = 0;
  // The interface named by its braced IID text, or an error (NotSupported).
  virtual Result<std::shared_ptr<AutomationObject>> queryInterface(std::string_view iid) = 0;
  // The object's default value as text: what String(obj) gives in the page.
  virtual Result<std::string> defaultText() = 0;
  // False once the object's page is gone; such an object counts as empty.
  virtual bool alive() const { return true; }

  // Batch forms. They give exactly what the loops in their comments give, but
  // an implementation may answer them in one round trip.
  //
  // read(name) of each object, in order (objects are of this implementation).
  virtual std::vector<Result<Variant>> readEach(std::span<const ObjectHolder> objects, std::string_view name);
  // read("item", {double(i)}) for i in 0..count-1, as objects, in order.
  virtual std::vector<ObjectHolder> items(int count);
};

}  // namespace host
