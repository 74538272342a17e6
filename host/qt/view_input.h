// The user's input on a browser view as the page receives it. Positions are
// the view's pixels, which are the page's CSS pixels (the page is sized to
// the view at scale 1).
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <optional>

#include "host/chromium/input_events.h"

namespace host::qt {

// The InputModifier bits of Qt's modifiers.
int inputModifiers(Qt::KeyboardModifiers modifiers);

// A press, release or move; `clickCount` counts the presses of a multiple
// click (1, then 2 for a double click).
host::chromium::MouseInput mouseInput(host::chromium::MouseInput::Kind kind, const QMouseEvent& event, int clickCount);

// A wheel turn: a notch scrolls 100 CSS pixels, touchpads give pixels.
host::chromium::MouseInput wheelInput(const QWheelEvent& event);

// A key press (Down with the text it types, or RawDown for a key that types
// nothing) or a release (Up). Nothing for a key the page has no name for and
// that types no text.
std::optional<host::chromium::KeyInput> keyInput(const QKeyEvent& event);

}  // namespace host::qt
