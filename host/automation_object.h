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

// A test of texts (AutomationObject::readEachTested), ASCII letter case
// ignored.
struct TextTest {
  std::string value;         // in the code page, its ASCII letters lowered
  bool containment = false;  // the text holds the value (an empty value is in
                             // every non-empty text); else: equals it
};

// One read of a plan (AutomationObject::readPlan).
struct PlannedRead {
  PlannedRead() = default;
  PlannedRead(int from, std::string name, std::vector<Variant> arguments, int countFrom)
      : from(from), name(std::move(name)), arguments(std::move(arguments)), countFrom(countFrom) {}
  // The reads of `name` of each of the first `limit` items of read `eachOf`,
  // which may end after `stopAfter` reads that may pass `test` (0: none).
  static PlannedRead eachItem(int eachOf, std::string name, size_t limit, TextTest test, size_t stopAfter = 0) {
    PlannedRead read;
    read.name = std::move(name);
    read.eachOf = eachOf;
    read.eachLimit = limit;
    read.eachTest = std::move(test);
    read.eachStopAfter = stopAfter;
    return read;
  }

  // The object read from: -1 for the object the plan runs on, else an earlier
  // read of the plan, whose value must be a live object (else this read is
  // not made).
  int from = -1;
  // A member read: read(name, arguments) of that object.
  std::string name;
  std::vector<Variant> arguments;
  // When >= 0: items(n) of that object instead, n being the value of read
  // `countFrom` truncated toward zero when that value is a number (else this
  // read is not made).
  int countFrom = -1;
  // When >= 0 (`from` and `countFrom` then do not count): the reads of `name`
  // of the first objects (at most `eachLimit`) that the items read `eachOf`
  // gave, as readEachTested(those objects, name, eachTest) gives them (not
  // made when that read was not made). They may end early, when the page runs
  // out of time or, with `eachStopAfter` above 0, after that many reads that
  // may pass the test (every read but a failure and a text that fails it):
  // the caller reads the rest itself.
  int eachOf = -1;
  size_t eachLimit = 0;
  TextTest eachTest;
  size_t eachStopAfter = 0;
};

// The answer to one planned read.
struct PlannedAnswer {
  bool made = false;                // false: the read was not made
  Result<Variant> value;            // a member read's result
  std::vector<ObjectHolder> items;  // items: what items(items.size()) gave
  std::vector<Result<Variant>> each;  // reads of each object: what readEachTested gave
};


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
  // readEach(objects, name) for a caller that only tests the texts it reads:
  // when the test's value is not empty, a text that fails the test may come
  // back as "" (which fails it too).
  virtual std::vector<Result<Variant>> readEachTested(std::span<const ObjectHolder> objects, std::string_view name,
                                                      const TextTest& test);
  // read("item", {double(i)}) for i in 0..count-1, as objects, in order.
  virtual std::vector<ObjectHolder> items(int count);
  // The reads of the plan, in order, each as its comment in PlannedRead says.
  // An implementation may leave any read unmade; it never makes a read whose
  // source is not a live object. When the page made none because it did not
  // answer (Timeout, BrowserGone), the first answer's value holds that error.
  virtual std::vector<PlannedAnswer> readPlan(std::span<const PlannedRead> reads);
};

}  // namespace host
