#include "host/qt/view_snapshot.h"

#include <QSaveFile>

#include "base/ascii.h"

namespace host::qt {

ViewSnapshot::ViewSnapshot(QString path, std::function<QImage()> picture, QObject* parent, base::Log& log)
    : QObject(parent), path_(std::move(path)), picture_(std::move(picture)), log_(log) {
  due_.setSingleShot(true);
  QObject::connect(&due_, &QTimer::timeout, this, [this] { write(); });
}

void ViewSnapshot::pageChanged() {
  if (due_.isActive()) return;  // the write already due takes the newest picture
  const qint64 since = sinceWrite_.isValid() ? sinceWrite_.elapsed() : kMinIntervalMs;
  if (since >= kMinIntervalMs) {
    write();
  } else {
    due_.start(static_cast<int>(kMinIntervalMs - since));
  }
}

void ViewSnapshot::write() {
  const QImage picture = picture_();
  if (picture.isNull()) return;
  sinceWrite_.start();
  // QSaveFile writes a temporary file beside the target and renames it over
  // the target on commit.
  QSaveFile file(path_);
  const bool done = file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
  if (done) {
    ++written_;
    failureLogged_ = false;
  } else if (!failureLogged_) {
    failureLogged_ = true;  // once, not once a second
    log_.write("agent: cannot write the snapshot " + path_.toStdString() + ": " + file.errorString().toStdString());
  }
}

std::string snapshotFileName(const std::string& windowName) {
  std::string name = base::lowerAscii(windowName);
  static const std::string kSuffix = "window";
  if (name.size() > kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    name.resize(name.size() - kSuffix.size());
  return (name.empty() ? std::string("view") : name) + ".png";
}

}  // namespace host::qt
