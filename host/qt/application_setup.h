// Process-wide Qt set-up for the desktop host.
#pragma once

class QApplication;

namespace host::qt {

// Selects Qt's offscreen platform when there is no display (neither DISPLAY
// nor WAYLAND_DISPLAY) and no platform was asked for (QT_QPA_PLATFORM). Call
// before the QApplication is made.
void choosePlatform();

// Keeps Qt's own chatter off stderr: debug and info messages and the notice
// about a missing XDG_RUNTIME_DIR are dropped; other warnings and errors go
// through. Call before the QApplication is made.
void quietenQtMessages();

// The look of the windows: the Fusion style and a Chinese UI font at the
// pixel size of a Windows dialog font, so every platform draws the forms
// alike. Windows stay open until the host ends the program.
void configureApplication(QApplication& application);

}  // namespace host::qt
