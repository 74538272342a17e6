// The parameters of the browser's input commands, built in one place for the
// view's input and for mouse messages.
#include <gtest/gtest.h>

#include "host/chromium/input_events.h"

namespace {

using namespace host::chromium;

// Each row compares the whole JSON object, so a superfluous key fails just as a missing one does.
// That is how the drag, move and wheel rows prove that clickCount is left out, although their
// input carries a count of 1.
TEST(InputEvents, MouseActionsCarryWhatThePageNeeds) {
  struct Case {
    const char* what;
    MouseInput input;
    json expected;
  };
  // The drag row holds both bits, right | left, and expects the button "left": with several
  // buttons down, left is the one named, while buttons keeps the full mask.
  const int left = mouseButtonBit(MouseButton::kLeft), right = mouseButtonBit(MouseButton::kRight);
  const Case cases[] = {
      {"press", {MouseInput::Kind::kPressed, 3, 4, MouseButton::kLeft, left, 1, kShiftModifier},
       {{"type", "mousePressed"}, {"x", 3.0}, {"y", 4.0}, {"button", "left"}, {"buttons", left},
        {"clickCount", 1}, {"modifiers", kShiftModifier}}},
      {"second press of a double click", {MouseInput::Kind::kPressed, 3, 4, MouseButton::kLeft, left, 2},
       {{"type", "mousePressed"}, {"x", 3.0}, {"y", 4.0}, {"button", "left"}, {"buttons", left},
        {"clickCount", 2}, {"modifiers", 0}}},
      {"release", {MouseInput::Kind::kReleased, 3, 4, MouseButton::kLeft, 0, 1},
       {{"type", "mouseReleased"}, {"x", 3.0}, {"y", 4.0}, {"button", "left"}, {"buttons", 0},
        {"clickCount", 1}, {"modifiers", 0}}},
      // A drag names the held button; a plain move names none and counts no click.
      {"drag", {MouseInput::Kind::kMoved, 5, 6, MouseButton::kNone, right | left, 1},
       {{"type", "mouseMoved"}, {"x", 5.0}, {"y", 6.0}, {"button", "left"}, {"buttons", right | left},
        {"modifiers", 0}}},
      {"move", {MouseInput::Kind::kMoved, 5, 6, MouseButton::kNone, 0, 1},
       {{"type", "mouseMoved"}, {"x", 5.0}, {"y", 6.0}, {"button", "none"}, {"buttons", 0}, {"modifiers", 0}}},
      {"wheel", {MouseInput::Kind::kWheel, 7, 8, MouseButton::kNone, 0, 1, 0, 0, 200},
       {{"type", "mouseWheel"}, {"x", 7.0}, {"y", 8.0}, {"button", "none"}, {"buttons", 0}, {"modifiers", 0},
        {"deltaX", 0.0}, {"deltaY", 200.0}}},
  };
  // The wheel row's last values are modifiers 0, deltaX 0 and deltaY 200. Only a wheel event may
  // carry the two deltas.
  for (const Case& c : cases) EXPECT_EQ(mouseEventParams(c.input), c.expected) << c.what;
}

TEST(InputEvents, KeysGiveTheirTextOnlyWhenTheyTypeIt) {
  // A kDown key with text sends it twice, as text and unmodifiedText. The single key code 13
  // likewise fills both the windows and the native field.
  KeyInput enter{KeyInput::Kind::kDown, "Enter", "Enter", 13, "\r"};
  EXPECT_EQ(keyEventParams(enter),
            (json{{"type", "keyDown"}, {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13},
                  {"nativeVirtualKeyCode", 13}, {"text", "\r"}, {"unmodifiedText", "\r"}, {"modifiers", 0}}));
  // With an empty text neither text key may appear, since Ctrl+A types nothing. autoRepeat is sent
  // only when true, so the Enter case above has no such key.
  KeyInput shortcut{KeyInput::Kind::kRawDown, "a", "KeyA", 'A', "", kControlModifier, true};
  EXPECT_EQ(keyEventParams(shortcut),
            (json{{"type", "rawKeyDown"}, {"key", "a"}, {"code", "KeyA"}, {"windowsVirtualKeyCode", 'A'},
                  {"nativeVirtualKeyCode", 'A'}, {"modifiers", kControlModifier}, {"autoRepeat", true}}));
  // Only kind and key are set. The unset code and key code must be left out, not sent as "" or 0,
  // while modifiers is still sent as 0.
  KeyInput typed;
  typed.kind = KeyInput::Kind::kUp;
  typed.key = "é";
  EXPECT_EQ(keyEventParams(typed), (json{{"type", "keyUp"}, {"key", "é"}, {"modifiers", 0}}));
}

}  // namespace
