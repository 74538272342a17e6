// The parameters of Input.dispatch* commands for the user's input on a
// browser view. Positions are the view's pixels, which are the page's CSS
// pixels (the page is sized to the view at scale 1).
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <nlohmann/json.hpp>
#include <optional>

namespace host::qt {

// Input.dispatchMouseEvent modifiers: Alt 1, Ctrl 2, Meta 4, Shift 8.
int inputModifiers(Qt::KeyboardModifiers modifiers);

// Input.dispatchMouseEvent for a press, release or move. `type` is
// "mousePressed", "mouseReleased" or "mouseMoved"; `clickCount` counts the
// presses of a multiple click (1, then 2 for a double click).
nlohmann::json mouseEventParams(const char* type, const QMouseEvent& event, int clickCount);

// Input.dispatchMouseEvent of type "mouseWheel": positive deltaY scrolls down.
nlohmann::json wheelEventParams(const QWheelEvent& event);

// Input.dispatchKeyEvent for a key press ("keyDown" with the text it types,
// or "rawKeyDown" for a key that types nothing) or a release ("keyUp").
// Nothing for a key the page has no name for and that types no text.
std::optional<nlohmann::json> keyEventParams(const QKeyEvent& event);

}  // namespace host::qt
