// RemoteObject: a JavaScript object of a page, reached through the bridge.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/automation.h"
#include "host/chromium/bridge_wire.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// The value of a text test (in the code page, ASCII letters lowered) as the
// page compares it, or nothing when the page's comparison of UTF-16 texts
// would not be exactly the code page's comparison of bytes by characters: an
// empty value, a value holding a four-byte character, a lone lead byte, or
// bytes that do not convert back and forth unchanged. With one- and two-byte
// characters only, a match in the page's text and a match in the text's code
// page bytes are the same.
std::optional<std::string> textTestInPage(std::string_view value);

// An entry of the bridge's handle table in one execution context. Every
// operation is one bridge call (the batch forms too). The object counts as
// empty (alive() false) the moment its context is destroyed, or once the
// bridge said its page is gone. The last holder releases it in the page,
// best effort (releases travel with the next call into the context, or on
// their own once many are waiting). GUI thread.
class RemoteObject : public AutomationObject, public std::enable_shared_from_this<RemoteObject> {
 public:
  RemoteObject(std::shared_ptr<ExecutionContext> context, int64_t handle, ObjectKind kind);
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
  // The same; texts that fail the test stay in the page when the test can be
  // made there exactly as the code page compares (see textTestInPage).
  std::vector<Result<Variant>> readEachTested(std::span<const ObjectHolder> objects, std::string_view name,
                                              const TextTest& test) override;
  // One round trip.
  std::vector<ObjectHolder> items(int count) override;
  // One round trip; nothing is made when the plan cannot be sent (an argument
  // of another context) or its answer does not arrive.
  std::vector<PlannedAnswer> readPlan(std::span<const PlannedRead> reads) override;

  const std::shared_ptr<ExecutionContext>& context() const { return context_; }
  int64_t handle() const { return handle_; }
  ObjectKind kind() const { return kind_; }

 private:
  Result<Variant> request(BridgeOp op, std::string_view name, std::span<const Variant> arguments);
  Result<Variant> noteGone(Result<Variant> result);
  // readEach with the page-side form of a text test (null: none).
  std::vector<Result<Variant>> readEachWith(std::span<const ObjectHolder> objects, std::string_view name,
                                            const json& test);

  std::shared_ptr<ExecutionContext> context_;
  int64_t handle_;
  ObjectKind kind_;
  bool gone_ = false;
};

}  // namespace host::chromium
