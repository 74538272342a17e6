// The widgets that stand for the controls of a form, and their texts.
#pragma once

#include <QString>
#include <QWidget>

#include "host/gui_host.h"

namespace host::qt {

// Creates the widget of a control of any kind but WebBrowser (the window
// builds browser views itself), owned by `parent`, at the form's place and
// size. A status bar sits at the bottom edge of its parent, full width, as a
// status bar control does.
QWidget* createControlWidget(const ControlForm& form, QWidget* parent);

// Edit box text or caption of a label, button or status bar (its one part).
// Multi-line edit boxes use "\r\n" line breaks, as edit controls do.
QString controlText(const QWidget* widget, ControlKind kind);
void setControlText(QWidget* widget, ControlKind kind, const QString& text);
// Edit box only: caret to the end, scrolled into view, text inserted there.
void appendControlText(QWidget* widget, ControlKind kind, const QString& text);

// A multi-line box shows at most this many characters of a text set into it
// (laying out a page's whole HTML would stall the GUI thread for seconds);
// reading the box still gives the whole text until the user edits it.
constexpr int kShownCharacters = 100000;

// A box that is appended to is a log. Each appended text shows at most this
// many characters, then its length: laying out one long line costs time that
// grows faster than its length (a 256,000-character line without spaces held
// the GUI thread for 5 s, 4,000 characters take a few milliseconds).
constexpr int kAppendedCharactersShown = 4000;

// A log keeps its newest lines, at most this many lines and characters, and
// no undo history (which would keep every appended line): its memory stays
// bounded however long the program runs.
constexpr int kAppendedLinesKept = 20000;
constexpr int kAppendedCharactersKept = 2000000;

}  // namespace host::qt
