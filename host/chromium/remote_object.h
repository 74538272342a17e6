// RemoteObject: a JavaScript object of a page, reached through the bridge.
#pragma once

#include <memory>

#include "host/automation.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// An entry of the bridge's handle table in one execution context. Every
// operation is one bridge call (the batch forms too). The object counts as
// empty (alive() false) the moment its context is destroyed, or once the
// bridge said its page is gone. The last holder releases it in the page,
// best effort (releases travel with the next call into the context, or on
// their own once many are waiting). GUI thread.
class RemoteObject : public AutomationObject, public std::enable_shared_from_this<RemoteObject> {
 public:
  // `kind`: 'd' document, 'w' window, 'e' element, 'o' other.
  RemoteObject(std::shared_ptr<ExecutionContext> context, int64_t handle, char kind);
  ~RemoteObject() override;

  Result<Variant> read(std::string_view name, std::span<const Variant> arguments) override;
  AutomationError write(std::string_view name, const Variant& value) override;
  Result<Variant> call(std::string_view name, std::span<const Variant> arguments) override;
  // IUnknown and IDispatch give the object itself; documents also answer
  // IHTMLDocument/2/3, elements IHTMLElement, windows IHTMLWindow2; windows and
  // documents answer IServiceProvider with the frame browser service.
  Result<std::shared_ptr<AutomationObject>> queryInterface(std::string_view iid) override;
  Result<std::string> defaultText() override;
  bool alive() const override;

  // One round trip per execution context among `objects`.
  std::vector<Result<Variant>> readEach(std::span<const ObjectHolder> objects, std::string_view name) override;
  // One round trip.
  std::vector<ObjectHolder> items(int count) override;
  // One round trip; nothing is made when the plan cannot be sent (an argument
  // of another context) or its answer does not arrive.
  std::vector<PlannedAnswer> readPlan(std::span<const PlannedRead> reads) override;

  const std::shared_ptr<ExecutionContext>& context() const { return context_; }
  int64_t handle() const { return handle_; }
  char kind() const { return kind_; }

 private:
  Result<Variant> request(char op, std::string_view name, std::span<const Variant> arguments);
  Result<Variant> noteGone(Result<Variant> result);

  std::shared_ptr<ExecutionContext> context_;
  int64_t handle_;
  char kind_;
  bool gone_ = false;
};

}  // namespace host::chromium
