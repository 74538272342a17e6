/*
 * Builds the JSON parameters of the browser's mouse and key commands, mapping enum values to
 * protocol strings and adding some fields only when the event kind or a set value calls for them.
 * Both builders depend on their argument alone. No held button or modifier is remembered between
 * calls, so the caller passes the full state each time.
 */
#include "host/chromium/input_events.h"

namespace host::chromium {
namespace {

const char* buttonName(MouseButton button) {
  switch (button) {
    case MouseButton::kLeft: return "left";
    case MouseButton::kRight: return "right";
    case MouseButton::kMiddle: return "middle";
    case MouseButton::kBack: return "back";
    case MouseButton::kForward: return "forward";
    case MouseButton::kNone: break;
  }
  return "none";
}

const char* mouseType(MouseInput::Kind kind) {
  switch (kind) {
    case MouseInput::Kind::kPressed: return "mousePressed";
    case MouseInput::Kind::kReleased: return "mouseReleased";
    case MouseInput::Kind::kWheel: return "mouseWheel";
    // kMoved leaves the switch for the return below, which also catches a value outside the enum.
    case MouseInput::Kind::kMoved: break;
  }
  return "mouseMoved";
}

const char* keyType(KeyInput::Kind kind) {
  switch (kind) {
    case KeyInput::Kind::kDown: return "keyDown";
    case KeyInput::Kind::kRawDown: return "rawKeyDown";
    case KeyInput::Kind::kUp: break;
  }
  return "keyUp";
}

}  // namespace

// Each button has its own bit, so held buttons combine by OR: left and middle give 1 + 4 = 5.
int mouseButtonBit(MouseButton button) {
  switch (button) {
    case MouseButton::kLeft: return 1;
    case MouseButton::kRight: return 2;
    case MouseButton::kMiddle: return 4;
    case MouseButton::kBack: return 8;
    case MouseButton::kForward: return 16;
    case MouseButton::kNone: break;
  }
  return 0;
}

json mouseEventParams(const MouseInput& input) {
  json params = {{"type", mouseType(input.kind)},
                 {"x", input.x},
                 {"y", input.y},
                 {"modifiers", input.modifiers},
                 {"buttons", input.buttons}};
  MouseButton button = input.button;
  // With buttons = 6 (right and middle), the left test fails and right matches first, so the move
  // reports "right". If only back or forward is held, it stays "none".
  if (input.kind == MouseInput::Kind::kMoved && button == MouseButton::kNone) {
    for (MouseButton held : {MouseButton::kLeft, MouseButton::kRight, MouseButton::kMiddle})
      if (input.buttons & mouseButtonBit(held)) {
        button = held;
        break;
      }
  }
  // A wheel event names no button even if the input has one; held buttons still show in "buttons".
  params["button"] = buttonName(input.kind == MouseInput::Kind::kWheel ? MouseButton::kNone : button);
  switch (input.kind) {
    case MouseInput::Kind::kPressed:
    case MouseInput::Kind::kReleased: params["clickCount"] = input.clickCount; break;
    case MouseInput::Kind::kWheel:
      params["deltaX"] = input.deltaX;
      params["deltaY"] = input.deltaY;
      break;
    case MouseInput::Kind::kMoved: break;
  }
  return params;
}

json keyEventParams(const KeyInput& input) {
  json params = {{"type", keyType(input.kind)}, {"modifiers", input.modifiers}, {"key", input.key}};
  // Optional fields are left out rather than sent as false, empty or zero.
  if (input.autoRepeat) params["autoRepeat"] = true;
  if (!input.code.empty()) params["code"] = input.code;
  if (input.virtualKey) params["windowsVirtualKeyCode"] = params["nativeVirtualKeyCode"] = input.virtualKey;
  if (!input.text.empty()) params["text"] = params["unmodifiedText"] = input.text;
  return params;
}

}  // namespace host::chromium
