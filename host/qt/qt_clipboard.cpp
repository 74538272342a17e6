/*
 * Passes texts and images between the program and the system clipboard, converting the code page
 * for texts and the bitmap layout for images. Without a clipboard object, reads give empty results
 * and writes do nothing.
 */
#include "host/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "base/codepage.h"
#include "host/qt/device_independent_bitmap.h"

namespace host::qt {

std::string QtClipboard::text() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::string();
  return base::utf8ToAnsi(clipboard->text().toStdString());
}

void QtClipboard::setText(const std::string& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(base::ansiToUtf8(text)));
}

std::vector<uint8_t> QtClipboard::deviceIndependentBitmap() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return {};
  return host::qt::deviceIndependentBitmap(clipboard->image());
}

void QtClipboard::setBitmap(const std::vector<uint8_t>& bmpFile) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  QImage image = imageFromBmpFile(bmpFile);
  // Bytes that hold no readable image empty the clipboard, so a later paste cannot bring back the
  // previous content.
  if (image.isNull())
    clipboard->clear();
  else
    clipboard->setImage(image);
}

void QtClipboard::clear() {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
}

}  // namespace host::qt
