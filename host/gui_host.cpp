#include "host/gui_host.h"

namespace host {

const char* controlClassName(ControlKind kind) {
  switch (kind) {
    case ControlKind::WebBrowser: return "Shell Embedding";
    case ControlKind::EditBox: return "Edit";
    case ControlKind::Button: return "Button";
    case ControlKind::TransparentLabel: return "Static";
    case ControlKind::StatusBar: return "msctls_statusbar32";
    case ControlKind::ShapeBox: return "Static";
  }
  return "Static";
}

}  // namespace host
