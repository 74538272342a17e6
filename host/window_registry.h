// WindowRegistry: the host's windows as handles, class names and a tree, with
// registered messages and synchronous message sending.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/object_holder.h"

namespace host {

// Non-zero window handle; 0 stands for the desktop, whose children are the
// top-level windows.
using WindowHandle = int32_t;

constexpr uint32_t kMouseMove = 0x200;
constexpr uint32_t kLeftButtonDown = 0x201;
constexpr uint32_t kLeftButtonUp = 0x202;

struct WindowMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  int timeoutMs = 0;  // 0: no limit (a plain send)
};

// Answers a message sent to a window; nullopt when it could not answer in
// time (the send then fails).
using WindowProcedure = std::function<std::optional<intptr_t>(const WindowMessage&)>;

// Owned by the host; used on the GUI thread only. Windows are kept in creation
// order, so children enumerate in the order they were created.
class WindowRegistry {
 public:
  WindowRegistry() = default;
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  // Registers a window under `parent` (0: top level). Returns its new handle.
  WindowHandle createWindow(WindowHandle parent, std::string className, WindowProcedure procedure = {});
  // Removes a window and all its descendants. Unknown handles are ignored.
  void destroyWindow(WindowHandle window);
  void setProcedure(WindowHandle window, WindowProcedure procedure);
  bool exists(WindowHandle window) const;

  // Class name, at most `bufferSize - 1` bytes as GetClassNameA copies it; ""
  // for an unknown window or the desktop.
  std::string className(WindowHandle window, int bufferSize = 256) const;
  // The child of `parent` after `after` (0: the first child), or 0 when none:
  // FindWindowExA(parent, after, no class, no title). parent 0 is the desktop.
  WindowHandle nextChild(WindowHandle parent, WindowHandle after) const;
  WindowHandle parentOf(WindowHandle window) const;
  std::vector<WindowHandle> children(WindowHandle parent) const;
  WindowHandle desktopWindow() const { return 0; }

  // RegisterWindowMessageA: the same name gives the same number, from 0xC000.
  uint32_t registerMessage(std::string_view name);
  // SendMessageTimeoutA: false when the window is unknown, has no procedure,
  // or did not answer within the timeout. `result` keeps its value then.
  bool sendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, int timeoutMs,
                          intptr_t* result);
  // SendMessageA: the procedure's answer, 0 when there is none.
  intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // LresultFromObject / ObjectFromLresult: a window hands out an object as a
  // token that the receiver turns back into the object. A token is good for
  // one retrieval.
  intptr_t tokenForObject(const ObjectHolder& object);
  // The object behind the token, queried for `iid` (braced GUID text); false
  // (target empty) when the token is unknown or the interface is missing.
  bool objectFromLresult(intptr_t token, std::string_view iid, ObjectHolder& target);

 private:
  struct Entry {
    WindowHandle parent = 0;
    std::string className;
    WindowProcedure procedure;
  };
  std::map<WindowHandle, Entry> windows_;  // handles grow, so map order is creation order
  WindowHandle nextHandle_ = 0x10010;
  std::map<std::string, uint32_t, std::less<>> messages_;
  uint32_t nextMessage_ = 0xC000;
  std::map<intptr_t, ObjectHolder> tokens_;
  intptr_t nextToken_ = 1;
};

// The lParam of a mouse message: the low 32 bits of x + 65536 * y, formed as a
// double and truncated toward zero (a negative x borrows from y).
intptr_t mousePositionParameter(int x, int y);
// The signed x and y in the low and high 16 bits of such an lParam.
int mouseX(intptr_t lParam);
int mouseY(intptr_t lParam);

}  // namespace host
