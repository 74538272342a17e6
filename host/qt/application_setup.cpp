/*
 * Prepares the process for Qt: the platform choice and the message filter come before the
 * QApplication exists, the style and font after.
 */
#include "host/qt/application_setup.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <cstdlib>

namespace host::qt {
namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty text counts as not set.
  return value && *value;
}

}  // namespace

void choosePlatform() {
  if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void quietenQtMessages() {
  // Installing null returns the handler in force. The static keeps the one from the first call, so
  // a repeated call cannot make the filter forward to itself.
  static const QtMessageHandler standard = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) return;
    standard(type, context, message);
  });
}

void configureApplication(QApplication& application) {
  application.setQuitOnLastWindowClosed(false);  // the host decides when the program ends
  if (QStyle* style = QStyleFactory::create("Fusion")) application.setStyle(style);
  QFont font;
  font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Zen Hei", "Droid Sans Fallback", "sans-serif"});
  font.setPixelSize(12);
  application.setFont(font);
}

}  // namespace host::qt
