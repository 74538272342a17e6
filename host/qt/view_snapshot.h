// ViewSnapshot: the newest picture of a browser view kept as a PNG file, for
// a person without a display (a QR code to scan, a verification page to
// look at).
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "base/log.h"

namespace host::qt {

// GUI thread only. When the view's page changes the picture is written at
// once, or, when the last write is less than a second old, a second after
// that one with whatever the view shows by then: at most one write a second,
// and the newest picture is always written in the end. Each write goes to a
// temporary file in the same folder that is then renamed over the file, so
// a reader never sees half a picture.
class ViewSnapshot final : public QObject {
 public:
  static constexpr int kMinIntervalMs = 1000;

  // `picture` gives what the view shows now (null: nothing yet). A write
  // that fails is told to `log` (once until a write succeeds again), which
  // must outlive the snapshot.
  ViewSnapshot(QString path, std::function<QImage()> picture, QObject* parent,
               base::Log& log = base::standardErrorLog());

  // The view's page changed.
  void pageChanged();
  // Successful writes so far.
  int written() const { return written_; }
  const QString& path() const { return path_; }

 private:
  void write();

  QString path_;
  std::function<QImage()> picture_;
  base::Log& log_;
  QTimer due_;
  QElapsedTimer sinceWrite_;
  int written_ = 0;
  bool failureLogged_ = false;
};

// The snapshot file of a window's browser view: the window's form name
// without "Window", in lower case ("MainWindow" -> "main.png").
std::string snapshotFileName(const std::string& windowName);

}  // namespace host::qt
