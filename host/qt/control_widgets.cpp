#include "host/qt/control_widgets.h"

#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <vector>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>

namespace host::qt {
namespace {

// A status bar that keeps itself at the bottom edge of its parent.
class DockedStatusBar final : public QStatusBar {
 public:
  explicit DockedStatusBar(QWidget* parent) : QStatusBar(parent), part_(new QLabel(this)) {
    setSizeGripEnabled(false);
    part_->setObjectName("part0");
    addWidget(part_, 1);
    if (parent) parent->installEventFilter(this);
  }
  QLabel* part() const { return part_; }
  void dock() {
    if (QWidget* parent = parentWidget()) setGeometry(0, parent->height() - height(), parent->width(), height());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) dock();
    return QStatusBar::eventFilter(watched, event);
  }

 private:
  QLabel* part_;
};

// A label without a background of its own. A caption wider than the label
// wraps, with its lines drawn closer together when that makes them fit the
// label's height, as a narrow label of a dialog font shows two lines.
class TransparentLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QString caption = text();
    const QFontMetricsF metrics(font());
    if (metrics.horizontalAdvance(caption) <= width()) {
      painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, caption);
      return;
    }
    QTextLayout layout(caption, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width());
      lines.push_back(line);
    }
    const qreal count = static_cast<qreal>(lines.size());
    const qreal step = std::min(metrics.lineSpacing(), std::max(metrics.ascent() * 0.75, height() / count));
    const qreal top = std::max(0.0, (height() - step * count) / 2);
    for (size_t i = 0; i < lines.size(); ++i)
      lines[i].setPosition(QPointF(0, top + step * static_cast<qreal>(i) - (lines[i].height() - step) / 2));
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
  }
};

QString toBoxLineBreaks(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QString fromBoxLineBreaks(QString text) { return text.replace(QLatin1Char('\n'), QLatin1String("\r\n")); }

// The whole text of a box that shows only its beginning.
constexpr char kWholeText[] = "wholeText";

// The text as shown: whole when it has at most `limit` characters, else its
// beginning and a note of its length.
QString shownPart(const QString& text, int limit) {
  if (text.size() <= limit) return text;
  qsizetype shown = limit;
  if (text.at(shown - 1).isHighSurrogate()) --shown;  // keep a character whole
  return text.left(shown) + QString::fromUtf8("\n……（只显示了前 %1 个字符，共 %2 个）").arg(limit).arg(text.size());
}

void setBoxText(QPlainTextEdit* box, const QString& text) {
  box->setProperty(kWholeText, text.size() <= kShownCharacters ? QVariant() : QVariant(text));
  box->setPlainText(shownPart(text, kShownCharacters));
  box->document()->setModified(false);
}

// What a log shows of one appended text; a line break that ends the text
// still ends what is shown, so the next entry starts a line of its own.
QString appendedPart(const QString& text) {
  const bool endsLine = text.endsWith(QLatin1Char('\n'));
  const QString entry = endsLine ? text.chopped(1) : text;
  if (entry.size() <= kAppendedCharactersShown) return text;
  return shownPart(entry, kAppendedCharactersShown) + (endsLine ? QString(QLatin1Char('\n')) : QString());
}

// Drops a log's oldest lines beyond its bounds, never its last line.
void trimLog(QTextDocument* document) {
  int keepFrom = 0;
  if (document->blockCount() > kAppendedLinesKept)
    keepFrom = document->findBlockByNumber(document->blockCount() - kAppendedLinesKept).position();
  const int excess = document->characterCount() - kAppendedCharactersKept;
  if (excess > 0) {
    const QTextBlock holding = document->findBlock(excess);
    keepFrom = std::max(keepFrom, std::min(holding.position() + holding.length(), document->lastBlock().position()));
  }
  if (keepFrom <= 0) return;
  QTextCursor cursor(document);
  cursor.setPosition(keepFrom, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

// The whole text while the box shows only its beginning and nobody edited it.
QVariant wholeText(const QPlainTextEdit* box) {
  QVariant whole = box->property(kWholeText);
  return whole.isValid() && !box->document()->isModified() ? whole : QVariant();
}

QPlainTextEdit* createMultiLineBox(const ControlForm& form, QWidget* parent) {
  auto* box = new QPlainTextEdit(parent);
  // A multi-line edit control wraps its lines unless it has a horizontal bar.
  const bool horizontal = form.scrollBars == ScrollBars::kBoth;
  box->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  box->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  box->setVerticalScrollBarPolicy(form.scrollBars == ScrollBars::kNone ? Qt::ScrollBarAlwaysOff
                                                                      : Qt::ScrollBarAlwaysOn);
  box->setTabChangesFocus(true);
  return box;
}

}  // namespace

QWidget* createControlWidget(const ControlForm& form, QWidget* parent) {
  const QString caption = QString::fromStdString(form.caption);
  QWidget* widget = nullptr;
  switch (form.kind) {
    case ControlKind::kEditBox:
      if (form.singleLine) {
        auto* line = new QLineEdit(parent);
        line->setText(caption);
        widget = line;
      } else {
        auto* box = createMultiLineBox(form, parent);
        setBoxText(box, toBoxLineBreaks(caption));
        widget = box;
      }
      break;
    case ControlKind::kButton: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(false);
      widget = button;
      break;
    }
    case ControlKind::kTransparentLabel: {
      auto* label = new TransparentLabel(caption, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setTextFormat(Qt::PlainText);
      widget = label;  // no background of its own: the window shows through
      break;
    }
    case ControlKind::kStatusBar: {
      auto* bar = new DockedStatusBar(parent);
      bar->part()->setText(caption);
      bar->setGeometry(form.x, form.y, form.width, form.height);
      bar->setFixedHeight(form.height);
      bar->dock();
      return bar;
    }
    case ControlKind::kShapeBox:
    case ControlKind::kWebBrowser:
      widget = new QWidget(parent);  // a plain container; children are clipped to it
      break;
  }
  widget->setGeometry(form.x, form.y, form.width, form.height);
  return widget;
}

QString controlText(const QWidget* widget, ControlKind kind) {
  if (!widget) return QString();
  if (auto* box = qobject_cast<const QPlainTextEdit*>(widget)) {
    QVariant whole = wholeText(box);
    return fromBoxLineBreaks(whole.isValid() ? whole.toString() : box->toPlainText());
  }
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  if (kind == ControlKind::kStatusBar) return static_cast<const DockedStatusBar*>(widget)->part()->text();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  return QString();
}

void setControlText(QWidget* widget, ControlKind kind, const QString& text) {
  if (!widget) return;
  if (auto* box = qobject_cast<QPlainTextEdit*>(widget))
    setBoxText(box, toBoxLineBreaks(text));
  else if (auto* line = qobject_cast<QLineEdit*>(widget))
    line->setText(text);
  else if (auto* button = qobject_cast<QPushButton*>(widget))
    button->setText(text);
  else if (kind == ControlKind::kStatusBar)
    static_cast<DockedStatusBar*>(widget)->part()->setText(text);
  else if (auto* label = qobject_cast<QLabel*>(widget))
    label->setText(text);
}

void appendControlText(QWidget* widget, ControlKind, const QString& text) {
  if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
    const QString appended = appendedPart(toBoxLineBreaks(text));
    if (QVariant whole = wholeText(box); whole.isValid()) {
      box->setProperty(kWholeText, whole.toString() + appended);  // the shown part stays
      return;
    }
    if (box->isUndoRedoEnabled()) box->setUndoRedoEnabled(false);  // also drops what it kept
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(appended);
    trimLog(box->document());
    box->moveCursor(QTextCursor::End);
    box->ensureCursorVisible();
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->end(false);
    line->insert(text);
  }
}

}  // namespace host::qt
