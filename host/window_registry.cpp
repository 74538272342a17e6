/*
 * Keeps a tree of windows in one map, with each entry naming its parent. Tree walks scan that map
 * and rely on handles growing with creation. Messages are delivered by calling the window's
 * procedure directly on the caller's stack, and an object can travel back as a numeric token that
 * the receiver redeems once.
 */
#include "host/window_registry.h"

#include <cmath>

#include "host/automation.h"

namespace host {

WindowHandle WindowRegistry::createWindow(WindowHandle parent, std::string className, WindowProcedure procedure) {
  WindowHandle handle = nextHandle_;
  nextHandle_ += 2;
  windows_[handle] = Entry{parent, std::move(className), std::move(procedure)};
  return handle;
}

void WindowRegistry::destroyWindow(WindowHandle window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // children() returns a copy, so the recursive calls can erase entries while this loop runs.
  for (WindowHandle child : children(window)) destroyWindow(child);
  windows_.erase(window);
}

void WindowRegistry::setProcedure(WindowHandle window, WindowProcedure procedure) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.procedure = std::move(procedure);
}

bool WindowRegistry::exists(WindowHandle window) const { return windows_.count(window) != 0; }

std::string WindowRegistry::className(WindowHandle window, int bufferSize) const {
  auto it = windows_.find(window);
  if (it == windows_.end() || bufferSize <= 0) return std::string();
  const std::string& name = it->second.className;
  // Leaves room for the terminator: with a bufferSize of 6, "AgentWindow" becomes "Agent".
  return name.substr(0, static_cast<size_t>(bufferSize - 1));
}

WindowHandle WindowRegistry::nextChild(WindowHandle parent, WindowHandle after) const {
  if (parent != 0 && !exists(parent)) return 0;
  // upper_bound starts just past `after`. With top-level windows 0x10010 and 0x10014, and 0x10012
  // as a child of the first, nextChild(0, 0x10010) skips 0x10012 and returns 0x10014.
  auto it = after == 0 ? windows_.begin() : windows_.upper_bound(after);
  if (after != 0 && (!exists(after) || windows_.at(after).parent != parent)) return 0;
  for (; it != windows_.end(); ++it)
    if (it->second.parent == parent) return it->first;
  return 0;
}

WindowHandle WindowRegistry::parentOf(WindowHandle window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? 0 : it->second.parent;
}

std::vector<WindowHandle> WindowRegistry::children(WindowHandle parent) const {
  std::vector<WindowHandle> result;
  for (const auto& [handle, entry] : windows_)
    if (entry.parent == parent) result.push_back(handle);
  return result;
}

uint32_t WindowRegistry::registerMessage(std::string_view name) {
  auto it = messages_.find(name);
  if (it != messages_.end()) return it->second;
  uint32_t id = nextMessage_++;
  messages_.emplace(std::string(name), id);
  return id;
}

bool WindowRegistry::sendMessageTimeout(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                        int timeoutMs, intptr_t* result) {
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.procedure) return false;
  WindowProcedure procedure = it->second.procedure;  // the window may go away while it answers
  // The limit is only passed on; nothing here measures time, so the procedure itself must return
  // nullopt when it is too late.
  std::optional<intptr_t> answer = procedure(WindowMessage{message, wParam, lParam, timeoutMs});
  if (!answer) return false;
  if (result) *result = *answer;
  return true;
}

intptr_t WindowRegistry::sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.procedure) return 0;
  WindowProcedure procedure = it->second.procedure;
  std::optional<intptr_t> answer = procedure(WindowMessage{message, wParam, lParam, 0});
  if (answer) result = *answer;
  return result;
}

intptr_t WindowRegistry::tokenForObject(const ObjectHolder& object) {
  // 0 is never a valid token, since numbering starts at 1.
  if (object.isEmpty()) return 0;
  intptr_t token = nextToken_++;
  tokens_[token] = object;
  return token;
}

bool WindowRegistry::objectFromLresult(intptr_t token, std::string_view iid, ObjectHolder& target) {
  target.clear();
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return false;
  ObjectHolder object = std::move(it->second);
  // Removed before the query, so the token is spent even when the interface is missing.
  tokens_.erase(it);
  return object.queryInterface(target, iid);
}

intptr_t mousePositionParameter(int x, int y) {
  // For x = -1 and y = 2 the sum is 131071, or 0x1FFFF, which mouseX() reads as -1 and mouseY() as
  // 1.
  double packed = static_cast<double>(x) + 65536.0 * static_cast<double>(y);
  int64_t truncated = static_cast<int64_t>(std::trunc(packed));
  return static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(truncated & 0xFFFFFFFF)));
}

// The cast to int16_t restores the sign: 0xFFFF becomes -1.
int mouseX(intptr_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
int mouseY(intptr_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

}  // namespace host
