/*
 * Translates Qt mouse, wheel and key events into the input structures of the Chromium host. Mouse
 * and wheel events are copied field by field through shared helpers for buttons and modifiers. A
 * key is looked up in a table of named keys first; failing that, its code is computed from the Qt
 * key ranges and its key name from the typed text. The functions keep no state, so click counts
 * come from the caller.
 */
#include "host/qt/view_input.h"

#include <string>

namespace host::qt {
namespace {

using host::chromium::KeyInput;
using host::chromium::MouseButton;
using host::chromium::MouseInput;

MouseButton buttonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return MouseButton::kLeft;
    case Qt::RightButton: return MouseButton::kRight;
    case Qt::MiddleButton: return MouseButton::kMiddle;
    case Qt::BackButton: return MouseButton::kBack;
    case Qt::ForwardButton: return MouseButton::kForward;
    default: return MouseButton::kNone;
  }
}

// Collects all held buttons, unlike buttonOf, which names one. Buttons outside the list, such as
// further side buttons, are left out.
int buttonsMask(Qt::MouseButtons buttons) {
  int mask = 0;
  for (Qt::MouseButton button :
       {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton})
    if (buttons & button) mask |= host::chromium::mouseButtonBit(buttonOf(button));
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

// Backtab, which Qt reports for Shift+Tab, becomes a plain Tab, and the direction is left to the
// shift modifier. Shift, Control, Alt and Meta are reported as the left-hand key, as the Qt key
// value does not tell the sides apart.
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
  if (modifiers & Qt::AltModifier) result |= host::chromium::kAltModifier;
  if (modifiers & Qt::ControlModifier) result |= host::chromium::kControlModifier;
  if (modifiers & Qt::MetaModifier) result |= host::chromium::kMetaModifier;
  if (modifiers & Qt::ShiftModifier) result |= host::chromium::kShiftModifier;
  return result;
}

MouseInput mouseInput(MouseInput::Kind kind, const QMouseEvent& event, int clickCount) {
  MouseInput input;
  input.kind = kind;
  input.x = event.position().x();
  input.y = event.position().y();
  input.button = buttonOf(event.button());  // kNone on a move: the held one is named
  input.buttons = buttonsMask(event.buttons());
  input.clickCount = clickCount;
  input.modifiers = inputModifiers(event.modifiers());
  return input;
}

MouseInput wheelInput(const QWheelEvent& event) {
  // A notch (120 eighths of a degree) scrolls 100 CSS pixels, as Chromium's
  // own wheel does; touchpads report pixels.
  const QPointF delta = event.pixelDelta().isNull() ? QPointF(event.angleDelta()) * (100.0 / 120.0)
                                                    : QPointF(event.pixelDelta());
  MouseInput input;
  input.kind = MouseInput::Kind::kWheel;
  input.x = event.position().x();
  input.y = event.position().y();
  // Qt counts a turn away from the user as positive, while a page scrolls down on a positive
  // delta, so both signs flip. One notch towards the user has an angle delta of -120, which
  // becomes -100 above and a deltaY of 100 here.
  input.deltaX = -delta.x();
  input.deltaY = -delta.y();
  input.buttons = buttonsMask(event.buttons());
  input.modifiers = inputModifiers(event.modifiers());
  return input;
}

std::optional<KeyInput> keyInput(const QKeyEvent& event) {
  const bool press = event.type() == QEvent::KeyPress;
  constexpr int kShortcutModifiers =
      host::chromium::kAltModifier | host::chromium::kControlModifier | host::chromium::kMetaModifier;
  KeyInput input;
  input.modifiers = inputModifiers(event.modifiers());
  input.autoRepeat = event.isAutoRepeat();
  const int qtKey = event.key();
  // A release is kUp whether or not the key types; only a press is split into kDown and kRawDown.
  auto kindOf = [press](bool types) {
    return press ? (types ? KeyInput::Kind::kDown : KeyInput::Kind::kRawDown) : KeyInput::Kind::kUp;
  };

  // The table goes before the text path because Qt also gives control characters as text for keys
  // such as Backspace and Escape, and these must reach the page as named keys.
  if (const NamedKey* named = namedKey(qtKey)) {
    input.key = named->key;
    input.code = named->code;
    input.virtualKey = named->virtualKey;
    // Shift is not among the shortcut modifiers, so Shift+Enter still types "\r", while Ctrl+Enter
    // becomes a raw key press without text.
    const bool types = *named->text && !(input.modifiers & kShortcutModifiers);
    input.kind = kindOf(types);
    if (press && types) input.text = named->text;
    return input;
  }

  const QString text = event.text();
  int virtualKey = 0;
  std::string code;
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    // Virtual-key codes of letters equal their upper-case ASCII codes: Key_C gives 'A' + 2 = 67
    // and the code "KeyC", with or without Shift.
    virtualKey = 'A' + (qtKey - Qt::Key_A);
    code = std::string("Key") + static_cast<char>(virtualKey);
  } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    virtualKey = '0' + (qtKey - Qt::Key_0);
    code = std::string("Digit") + static_cast<char>(virtualKey);
  } else if (qtKey == Qt::Key_Space) {
    virtualKey = 32;
    code = "Space";
  } else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
    // F1 to F12 are consecutive from 112, so F5 gives 112 + 4 = 116 and the code "F5".
    virtualKey = 112 + (qtKey - Qt::Key_F1);
    code = "F" + std::to_string(1 + qtKey - Qt::Key_F1);
  }
  // Printable text without Ctrl/Alt/Meta types; with them it is a shortcut.
  const bool types = !text.isEmpty() && text.at(0).isPrint() && !(input.modifiers & kShortcutModifiers);
  // A key that types is passed on even with virtualKey 0 and an empty code, as punctuation and
  // non-Latin letters are. The same key held with Ctrl has nothing left to identify it and is
  // dropped.
  if (!types && virtualKey == 0) return std::nullopt;

  // Typed text keeps its case, so Shift+A gives "A", while Ctrl+Shift+A takes the next branch and
  // gives "a". The last branch is reached by function keys, whose key and code are the same.
  if (types)
    input.key = text.toStdString();
  else if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    input.key = std::string(1, static_cast<char>('a' + (qtKey - Qt::Key_A)));  // a shortcut such as Ctrl+A
  else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    input.key = std::string(1, static_cast<char>(virtualKey));
  else if (qtKey == Qt::Key_Space)
    input.key = " ";
  else
    input.key = code;
  input.code = code;
  input.virtualKey = virtualKey;
  input.kind = kindOf(types);
  if (press && types) input.text = text.toStdString();
  return input;
}

}  // namespace host::qt
