#include "host/qt/view_input.h"

#include <string>

namespace host::qt {
namespace {

using json = nlohmann::json;

const char* buttonName(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return "left";
    case Qt::RightButton: return "right";
    case Qt::MiddleButton: return "middle";
    case Qt::BackButton: return "back";
    case Qt::ForwardButton: return "forward";
    default: return "none";
  }
}

int buttonsMask(Qt::MouseButtons buttons) {
  int mask = 0;
  if (buttons & Qt::LeftButton) mask |= 1;
  if (buttons & Qt::RightButton) mask |= 2;
  if (buttons & Qt::MiddleButton) mask |= 4;
  if (buttons & Qt::BackButton) mask |= 8;
  if (buttons & Qt::ForwardButton) mask |= 16;
  return mask;
}

// DOM key name, DOM code and Windows virtual-key code of the keys that type
// no text of their own (or whose text the page must see as a key).
struct NamedKey {
  int qtKey;
  const char* key;
  const char* code;
  int virtualKey;
  const char* text;  // what the key types, "" for none
};

constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Backspace, "Backspace", "Backspace", 8, ""},
    {Qt::Key_Tab, "Tab", "Tab", 9, ""},
    {Qt::Key_Backtab, "Tab", "Tab", 9, ""},
    {Qt::Key_Return, "Enter", "Enter", 13, "\r"},
    {Qt::Key_Enter, "Enter", "NumpadEnter", 13, "\r"},
    {Qt::Key_Shift, "Shift", "ShiftLeft", 16, ""},
    {Qt::Key_Control, "Control", "ControlLeft", 17, ""},
    {Qt::Key_Alt, "Alt", "AltLeft", 18, ""},
    {Qt::Key_Pause, "Pause", "Pause", 19, ""},
    {Qt::Key_CapsLock, "CapsLock", "CapsLock", 20, ""},
    {Qt::Key_Escape, "Escape", "Escape", 27, ""},
    {Qt::Key_PageUp, "PageUp", "PageUp", 33, ""},
    {Qt::Key_PageDown, "PageDown", "PageDown", 34, ""},
    {Qt::Key_End, "End", "End", 35, ""},
    {Qt::Key_Home, "Home", "Home", 36, ""},
    {Qt::Key_Left, "ArrowLeft", "ArrowLeft", 37, ""},
    {Qt::Key_Up, "ArrowUp", "ArrowUp", 38, ""},
    {Qt::Key_Right, "ArrowRight", "ArrowRight", 39, ""},
    {Qt::Key_Down, "ArrowDown", "ArrowDown", 40, ""},
    {Qt::Key_Insert, "Insert", "Insert", 45, ""},
    {Qt::Key_Delete, "Delete", "Delete", 46, ""},
    {Qt::Key_Meta, "Meta", "MetaLeft", 91, ""},
};

const NamedKey* namedKey(int qtKey) {
  for (const NamedKey& entry : kNamedKeys)
    if (entry.qtKey == qtKey) return &entry;
  return nullptr;
}

}  // namespace

int inputModifiers(Qt::KeyboardModifiers modifiers) {
  int result = 0;
  if (modifiers & Qt::AltModifier) result |= 1;
  if (modifiers & Qt::ControlModifier) result |= 2;
  if (modifiers & Qt::MetaModifier) result |= 4;
  if (modifiers & Qt::ShiftModifier) result |= 8;
  return result;
}

json mouseEventParams(const char* type, const QMouseEvent& event, int clickCount) {
  const QPointF position = event.position();
  json params = {{"type", type},
                 {"x", position.x()},
                 {"y", position.y()},
                 {"modifiers", inputModifiers(event.modifiers())},
                 {"buttons", buttonsMask(event.buttons())}};
  // The button that changed; moves name the one held, if any.
  Qt::MouseButton button = event.button();
  if (button == Qt::NoButton) {
    for (Qt::MouseButton held : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
      if (event.buttons() & held) {
        button = held;
        break;
      }
  }
  params["button"] = buttonName(button);
  if (std::string(type) != "mouseMoved") params["clickCount"] = clickCount;
  return params;
}

json wheelEventParams(const QWheelEvent& event) {
  const QPointF position = event.position();
  // A notch (120 eighths of a degree) scrolls 100 CSS pixels, as Chromium's
  // own wheel does; touchpads report pixels.
  QPointF delta = event.pixelDelta().isNull() ? QPointF(event.angleDelta()) * (100.0 / 120.0)
                                              : QPointF(event.pixelDelta());
  return {{"type", "mouseWheel"},
          {"x", position.x()},
          {"y", position.y()},
          {"deltaX", -delta.x()},
          {"deltaY", -delta.y()},
          {"modifiers", inputModifiers(event.modifiers())},
          {"buttons", buttonsMask(event.buttons())},
          {"button", "none"}};
}

std::optional<json> keyEventParams(const QKeyEvent& event) {
  const bool press = event.type() == QEvent::KeyPress;
  const int modifiers = inputModifiers(event.modifiers());
  const int qtKey = event.key();
  json params = {{"modifiers", modifiers}};
  if (event.isAutoRepeat()) params["autoRepeat"] = true;

  if (const NamedKey* named = namedKey(qtKey)) {
    params["key"] = named->key;
    params["code"] = named->code;
    params["windowsVirtualKeyCode"] = named->virtualKey;
    params["nativeVirtualKeyCode"] = named->virtualKey;
    const bool types = *named->text && !(modifiers & (1 | 2 | 4));
    params["type"] = press ? (types ? "keyDown" : "rawKeyDown") : "keyUp";
    if (press && types) params["text"] = params["unmodifiedText"] = named->text;
    return params;
  }

  const QString text = event.text();
  int virtualKey = 0;
  std::string code;
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    virtualKey = 'A' + (qtKey - Qt::Key_A);
    code = std::string("Key") + static_cast<char>(virtualKey);
  } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    virtualKey = '0' + (qtKey - Qt::Key_0);
    code = std::string("Digit") + static_cast<char>(virtualKey);
  } else if (qtKey == Qt::Key_Space) {
    virtualKey = 32;
    code = "Space";
  } else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
    virtualKey = 112 + (qtKey - Qt::Key_F1);
    code = "F" + std::to_string(1 + qtKey - Qt::Key_F1);
  }
  // Printable text without Ctrl/Alt/Meta types; with them it is a shortcut.
  const bool types = !text.isEmpty() && text.at(0).isPrint() && !(modifiers & (1 | 2 | 4));
  if (!types && virtualKey == 0) return std::nullopt;

  std::string key;
  if (types)
    key = text.toStdString();
  else if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    key = std::string(1, static_cast<char>('a' + (qtKey - Qt::Key_A)));  // a shortcut such as Ctrl+A
  else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    key = std::string(1, static_cast<char>(virtualKey));
  else if (qtKey == Qt::Key_Space)
    key = " ";
  else
    key = code;
  params["key"] = key;
  if (!code.empty()) params["code"] = code;
  if (virtualKey) params["windowsVirtualKeyCode"] = params["nativeVirtualKeyCode"] = virtualKey;
  params["type"] = press ? (types ? "keyDown" : "rawKeyDown") : "keyUp";
  if (press && types) params["text"] = params["unmodifiedText"] = text.toStdString();
  return params;
}

}  // namespace host::qt
