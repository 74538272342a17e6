/*
 * Checks the registry that stands in for the system's window functions: the window tree,
 * registered messages, sending with a timeout, and tokens that carry objects through a message
 * result. Handle 0 has a double role in enumeration, as the desktop when it is the parent and as
 * the start or the end of the list otherwise.
 */
#include "host/window_registry.h"

#include <gtest/gtest.h>

#include "host/sim/memory_object.h"

namespace host {
namespace {

TEST(WindowRegistry, ChildrenEnumerateInCreationOrderAndDesktopHoldsTopLevel) {
  WindowRegistry registry;
  WindowHandle top = registry.createWindow(0, "Main");
  WindowHandle a = registry.createWindow(top, "A");
  // Created between the two children of top, so the enumeration must follow the parent and not
  // just the order of handles.
  WindowHandle other = registry.createWindow(0, "Other");
  WindowHandle b = registry.createWindow(top, "B");
  EXPECT_EQ(registry.nextChild(top, 0), a);
  EXPECT_EQ(registry.nextChild(top, a), b);
  EXPECT_EQ(registry.nextChild(top, b), 0);
  EXPECT_EQ(registry.nextChild(0, 0), top);
  EXPECT_EQ(registry.nextChild(0, top), other);
  EXPECT_EQ(registry.className(a), "A");
  EXPECT_EQ(registry.className(a, 1), "");
  // Destroying a window takes its children along, and the desktop's list then starts with the next
  // top-level window.
  registry.destroyWindow(top);
  EXPECT_FALSE(registry.exists(a));
  EXPECT_EQ(registry.nextChild(0, 0), other);
}

TEST(WindowRegistry, RegisteredMessagesAreStable) {
  WindowRegistry registry;
  uint32_t m = registry.registerMessage("WM_HTML_GETOBJECT");
  // 0xC000 is where Windows begins the range for messages registered by name.
  EXPECT_GE(m, 0xC000u);
  EXPECT_EQ(registry.registerMessage("WM_HTML_GETOBJECT"), m);
  EXPECT_NE(registry.registerMessage("other"), m);
}

TEST(WindowRegistry, SendTimeoutFailsWithoutAnswerAndKeepsResult) {
  WindowRegistry registry;
  WindowHandle w = registry.createWindow(0, "W", [](const WindowMessage& m) -> std::optional<intptr_t> {
    if (m.message == 1) return 42;
    // An empty optional means that the window gives no answer, which the sender sees as a failed
    // call.
    return std::nullopt;
  });
  intptr_t result = 7;
  EXPECT_TRUE(registry.sendMessageTimeout(w, 1, 0, 0, 1000, &result));
  EXPECT_EQ(result, 42);
  result = 0;
  EXPECT_FALSE(registry.sendMessageTimeout(w, 2, 0, 0, 1000, &result));
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(registry.sendMessageTimeout(w + 100, 1, 0, 0, 1000, &result));
}

TEST(WindowRegistry, ObjectTokensTurnBackIntoObjectsOnce) {
  WindowRegistry registry;
  auto [document, object] = sim::makeMemoryObject();
  object->supports("{626FC520-A41E-11CF-A731-00A0C9082637}");
  intptr_t token = registry.tokenForObject(document);
  ObjectHolder out;
  EXPECT_TRUE(registry.objectFromLresult(token, "{626FC520-A41E-11CF-A731-00A0C9082637}", out));
  EXPECT_TRUE(out.sameObject(document));
  // The first call used the token up. The failed second call also empties out, which still held
  // the document.
  EXPECT_FALSE(registry.objectFromLresult(token, "{626FC520-A41E-11CF-A731-00A0C9082637}", out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_FALSE(registry.objectFromLresult(0, "{x}", out));
}

TEST(MousePosition, PacksAsTruncatedDoubleWithBorrow) {
  EXPECT_EQ(mousePositionParameter(145, 65), 145 + 65 * 65536);
  intptr_t p = mousePositionParameter(-3, 10);
  // The sum 655360 - 3 = 655357 borrows from the upper half, so the upper word reads 9 and not 10.
  // Packing the two halves separately would keep the 10.
  EXPECT_EQ(p, 10 * 65536 - 3);
  EXPECT_EQ((p >> 16) & 0xFFFF, 9);
  EXPECT_EQ(mouseX(mousePositionParameter(145, 65)), 145);
  EXPECT_EQ(mouseY(mousePositionParameter(145, 65)), 65);
}

}  // namespace
}  // namespace host
