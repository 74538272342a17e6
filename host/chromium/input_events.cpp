#include "host/chromium/input_events.h"

namespace host::chromium {
namespace {

const char* buttonName(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return "left";
    case MouseButton::Right: return "right";
    case MouseButton::Middle: return "middle";
    case MouseButton::Back: return "back";
    case MouseButton::Forward: return "forward";
    case MouseButton::None: break;
  }
  return "none";
}

const char* mouseType(MouseInput::Kind kind) {
  switch (kind) {
    case MouseInput::Kind::Pressed: return "mousePressed";
    case MouseInput::Kind::Released: return "mouseReleased";
    case MouseInput::Kind::Wheel: return "mouseWheel";
    case MouseInput::Kind::Moved: break;
  }
  return "mouseMoved";
}

const char* keyType(KeyInput::Kind kind) {
  switch (kind) {
    case KeyInput::Kind::Down: return "keyDown";
    case KeyInput::Kind::RawDown: return "rawKeyDown";
    case KeyInput::Kind::Up: break;
  }
  return "keyUp";
}

}  // namespace

int mouseButtonBit(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return 1;
    case MouseButton::Right: return 2;
    case MouseButton::Middle: return 4;
    case MouseButton::Back: return 8;
    case MouseButton::Forward: return 16;
    case MouseButton::None: break;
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
  if (input.kind == MouseInput::Kind::Moved && button == MouseButton::None) {
    for (MouseButton held : {MouseButton::Left, MouseButton::Right, MouseButton::Middle})
      if (input.buttons & mouseButtonBit(held)) {
        button = held;
        break;
      }
  }
  params["button"] = buttonName(input.kind == MouseInput::Kind::Wheel ? MouseButton::None : button);
  switch (input.kind) {
    case MouseInput::Kind::Pressed:
    case MouseInput::Kind::Released: params["clickCount"] = input.clickCount; break;
    case MouseInput::Kind::Wheel:
      params["deltaX"] = input.deltaX;
      params["deltaY"] = input.deltaY;
      break;
    case MouseInput::Kind::Moved: break;
  }
  return params;
}

json keyEventParams(const KeyInput& input) {
  json params = {{"type", keyType(input.kind)}, {"modifiers", input.modifiers}, {"key", input.key}};
  if (input.autoRepeat) params["autoRepeat"] = true;
  if (!input.code.empty()) params["code"] = input.code;
  if (input.virtualKey) params["windowsVirtualKeyCode"] = params["nativeVirtualKeyCode"] = input.virtualKey;
  if (!input.text.empty()) params["text"] = params["unmodifiedText"] = input.text;
  return params;
}

}  // namespace host::chromium
