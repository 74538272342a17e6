// The user's mouse and key input as a page receives it, and the one place
// that turns it into the parameters of the browser's input commands.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace host::chromium {

using json = nlohmann::json;

// Modifier bits of an input event.
enum InputModifier : int { kAltModifier = 1, kControlModifier = 2, kMetaModifier = 4, kShiftModifier = 8 };

enum class MouseButton { kNone, kLeft, kRight, kMiddle, kBack, kForward };

// The bit of a button in MouseInput::buttons (0 for kNone).
int mouseButtonBit(MouseButton button);

// One mouse action at a position in CSS pixels of the main frame's viewport.
struct MouseInput {
  enum class Kind { kPressed, kReleased, kMoved, kWheel };
  Kind kind = Kind::kMoved;
  double x = 0, y = 0;
  // The button that changed. A move with kNone names the first held button
  // (left, right, middle) as the page expects of a drag.
  MouseButton button = MouseButton::kNone;
  int buttons = 0;     // mouseButtonBit of every button held after the action
  int clickCount = 1;  // presses and releases: 1, then 2 for a double click
  int modifiers = 0;   // InputModifier bits
  double deltaX = 0, deltaY = 0;  // wheel: CSS pixels, positive scrolls right / down
};

// One key action. `text` is what a press types ("" for none).
struct KeyInput {
  enum class Kind { kDown, kRawDown, kUp };  // Down types `text`; RawDown types nothing
  Kind kind = Kind::kDown;
  std::string key;   // DOM key name ("a", "Enter", "ArrowLeft")
  std::string code;  // DOM code ("KeyA"), "" when unknown
  int virtualKey = 0;  // Windows virtual-key code, 0 when none
  std::string text;    // UTF-8
  int modifiers = 0;
  bool autoRepeat = false;
};

// Parameters of Input.dispatchMouseEvent / Input.dispatchKeyEvent.
json mouseEventParams(const MouseInput& input);
json keyEventParams(const KeyInput& input);

}  // namespace host::chromium
