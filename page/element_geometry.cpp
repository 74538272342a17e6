// Element geometry and the simulated mouse click: positions from the offsets
// up the offset parents, mouse messages to the bound window, and the element
// at a point.
#include "page/page_driver.h"
#include "page/query_text.h"

namespace page {
namespace {

constexpr int kDefaultClickOffset = 5;
// wParam of the move: MK_RBUTTON, as the original mouse sequence sends it.
constexpr uintptr_t kMoveKeys = 2;
constexpr uintptr_t kDownKeys = 1;  // MK_LBUTTON
constexpr uintptr_t kUpKeys = 0;

// The sum formed as a double and truncated toward zero into the int range.
int truncatedSum(double a, double b) { return truncatedInt(a + b); }

// The offsets sum up the chain of offset parents. A chain longer than any
// real page's (a cycle of scripted objects) stops instead of recursing
// without end.
constexpr int kMaxOffsetParents = 4096;

int absoluteOffset(const host::ObjectHolder& element, std::string_view property, int depth) {
  int value = truncatedInt(element.readNumber(property));
  host::ObjectHolder parent = element.readObject("offsetParent");
  if (!parent.isEmpty() && depth < kMaxOffsetParents)
    value = truncatedSum(value, absoluteOffset(parent, property, depth + 1));
  parent.clear();
  return value;
}

}  // namespace

int PageDriver::absoluteLeft(const host::ObjectHolder& element) { return absoluteOffset(element, "offsetLeft", 0); }

int PageDriver::absoluteTop(const host::ObjectHolder& element) { return absoluteOffset(element, "offsetTop", 0); }

void PageDriver::clickAtElement(const host::ObjectHolder& element, std::optional<int> dx, std::optional<int> dy) {
  int x = truncatedSum(absoluteLeft(element), dx.value_or(kDefaultClickOffset));
  int y = truncatedSum(absoluteTop(element), dy.value_or(kDefaultClickOffset));
  // The offsets position goes out as a client position unchanged: no scroll
  // offset, frame position or border is taken off.
  sendLeftClick(windowHandle_, x, y);
  clearElementCaches();
}

void PageDriver::sendLeftClick(host::WindowHandle window, int x, int y) {
  host::WindowRegistry& windows = desktop_.windows();
  if (window == 0) window = windows.desktopWindow();
  intptr_t position = host::mousePositionParameter(x, y);
  // Sent, not posted: each is handled before the next goes out.
  windows.sendMessage(window, host::kMouseMove, kMoveKeys, position);
  windows.sendMessage(window, host::kLeftButtonDown, kDownKeys, position);
  windows.sendMessage(window, host::kLeftButtonUp, kUpKeys, position);
}

bool PageDriver::clickAtQuery(std::string_view query, std::string_view tag, std::optional<int> index) {
  host::ObjectHolder element;
  bool found = findElement(query, element, tag, index);
  if (found) clickAtElement(element);
  element.clear();
  return found;
}

host::ObjectHolder PageDriver::elementAtPoint(int x, int y) {
  ObjectList documents;
  collectDocuments(documents);
  host::ObjectHolder element;
  for (const host::ObjectHolder& document : documents) {
    element = document.invokeObject("elementFromPoint", {x, y});
    if (!element.isEmpty()) break;
  }
  documents.clear();
  return element;
}

}  // namespace page
