/*
 * Gives the window class name for a control kind; labels and shape boxes share Static, which also
 * answers values outside the enum.
 */
#include "host/gui_host.h"

namespace host {

const char* controlClassName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kWebBrowser: return "Shell Embedding";
    case ControlKind::kEditBox: return "Edit";
    case ControlKind::kButton: return "Button";
    case ControlKind::kTransparentLabel: return "Static";
    case ControlKind::kStatusBar: return "msctls_statusbar32";
    case ControlKind::kShapeBox: return "Static";
  }
  return "Static";
}

}  // namespace host
