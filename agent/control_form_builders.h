// Small builders for the rows of a window form (host::ControlForm).
#pragma once

#include <string>
#include <string_view>

#include "host/gui_host.h"

namespace agent {

inline host::ControlForm formControl(std::string_view name, host::ControlKind kind, int x, int y, int width,
                                     int height, std::string_view caption = "") {
  host::ControlForm control;
  control.name = std::string(name);
  control.kind = kind;
  control.x = x, control.y = y, control.width = width, control.height = height;
  control.caption = std::string(caption);
  return control;
}

// An edit box: multi-line with the given scroll bars, or single-line.
inline host::ControlForm formEditBox(std::string_view name, int x, int y, int width, int height,
                                     host::ScrollBars scrollBars, bool singleLine = false) {
  host::ControlForm control = formControl(name, host::ControlKind::kEditBox, x, y, width, height);
  control.scrollBars = scrollBars;
  control.singleLine = singleLine;
  return control;
}

}  // namespace agent
