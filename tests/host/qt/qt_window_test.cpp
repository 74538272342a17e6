// Windows built from forms on the Qt host: widgets, places, registry, texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>

#include "base/codepage.h"
#include "host/qt/control_widgets.h"
#include "host/qt/qt_host.h"
#include "host/qt/qt_window.h"

namespace {

using host::ControlForm;
using host::ControlKind;
using host::ScrollBars;

host::WindowForm sampleForm() {
  host::WindowForm form;
  form.name = "SampleWindow";
  form.x = 50;
  form.y = 60;
  form.width = 420;
  form.height = 320;
  // Each row gives name, kind, x, y, width, height, caption, scroll bars, a flag and the parent
  // control's name, empty for a control directly on the window. The flag is true for 编辑框1 alone,
  // the one edit box expected as a QLineEdit. 外形框1 stands before 内标签, which names it as parent.
  form.controls = {
      {"编辑框_结果", ControlKind::kEditBox, 40, 8, 304, 144, "", ScrollBars::kVertical, false, ""},
      {"编辑框2", ControlKind::kEditBox, 16, 160, 216, 100, "", ScrollBars::kBoth, false, ""},
      {"编辑框3", ControlKind::kEditBox, 240, 160, 100, 60, "", ScrollBars::kNone, false, ""},
      {"编辑框1", ControlKind::kEditBox, 16, 264, 200, 40, "", ScrollBars::kNone, true, ""},
      {"按钮1", ControlKind::kButton, 220, 264, 80, 32, "发送数据", ScrollBars::kNone, false, ""},
      {"透明标签1", ControlKind::kTransparentLabel, 350, 8, 60, 24, "", ScrollBars::kNone, false, ""},
      {"外形框1", ControlKind::kShapeBox, -8, 0, 40, 30, "", ScrollBars::kNone, false, ""},
      {"内标签", ControlKind::kTransparentLabel, -20, -10, 200, 100, "内", ScrollBars::kNone, false, "外形框1"},
      {"状态条1", ControlKind::kStatusBar, 0, 719, 1394, 20, "", ScrollBars::kNone, false, ""},
  };
  form.timers = {"时钟1"};
  return form;
}

class QtWindowTest : public testing::Test {
 protected:
  // Each call replaces `window_`, dropping the fixture's hold on the window loaded before. The
  // returned reference stays good while `window_` holds the new one.
  host::qt::QtWindow& load(const host::WindowForm& form = sampleForm(), host::WindowHandlers handlers = {}) {
    window_ = host_.loadWindow(form, std::move(handlers), false);
    return static_cast<host::qt::QtWindow&>(*window_);
  }
  host::qt::QtHost host_;
  // Declared after the host, so it is released before the host is destroyed.
  std::shared_ptr<host::Window> window_;
};

TEST_F(QtWindowTest, ControlsSitAtTheFormsPlacesWithTheirKinds) {
  auto& window = load();
  QWidget* top = window.widget();
  EXPECT_EQ(top->pos(), QPoint(50, 60));
  EXPECT_EQ(top->size(), QSize(420, 320));
  EXPECT_TRUE(top->isVisible());

  struct Case {
    const char* name;
    QRect geometry;
    const char* qtClass;
  };
  const Case cases[] = {
      {"编辑框_结果", QRect(40, 8, 304, 144), "QPlainTextEdit"},
      {"编辑框2", QRect(16, 160, 216, 100), "QPlainTextEdit"},
      {"编辑框3", QRect(240, 160, 100, 60), "QPlainTextEdit"},
      {"编辑框1", QRect(16, 264, 200, 40), "QLineEdit"},
      {"按钮1", QRect(220, 264, 80, 32), "QPushButton"},
      {"透明标签1", QRect(350, 8, 60, 24), "QLabel"},
      {"外形框1", QRect(-8, 0, 40, 30), "QWidget"},
      {"内标签", QRect(-20, -10, 200, 100), "QLabel"},
      // A status bar keeps to the bottom edge, full width.
      {"状态条1", QRect(0, 300, 420, 20), "QStatusBar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* widget = window.controlWidget(c.name);
    ASSERT_NE(widget, nullptr);
    // QWidget::geometry is relative to the parent, so 内标签 reads -20, -10 although it sits inside
    // 外形框1. The status bar keeps only its height of 20 from the form: its top is 320 - 20 = 300
    // and its width the window's 420, in place of the form's 719 and 1394.
    EXPECT_EQ(widget->geometry(), c.geometry);
    // `inherits` also accepts subclasses, so the host is free to use a class derived from the Qt
    // one.
    EXPECT_TRUE(widget->inherits(c.qtClass));
    // A widget counts as visible only when its parents are shown too, so this covers the chain up
    // to the window.
    EXPECT_TRUE(widget->isVisible());
  }
  EXPECT_EQ(window.controlWidget("内标签")->parentWidget(), window.controlWidget("外形框1"));
  EXPECT_EQ(static_cast<QPushButton*>(window.controlWidget("按钮1"))->text(), QString("发送数据"));
  EXPECT_FALSE(window.controlWidget("透明标签1")->autoFillBackground());
}

TEST_F(QtWindowTest, EditBoxesShowTheScrollBarsTheirFormsName) {
  auto& window = load();
  struct Case {
    const char* name;
    Qt::ScrollBarPolicy vertical, horizontal;
    QPlainTextEdit::LineWrapMode wrap;
  };
  // Wrapping goes with the horizontal bar: the kBoth box leaves its lines unwrapped and scrolls
  // across them, while the other two wrap at the widget's width and need no such bar.
  const Case cases[] = {
      {"编辑框_结果", Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff, QPlainTextEdit::WidgetWidth},
      {"编辑框2", Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn, QPlainTextEdit::NoWrap},
      {"编辑框3", Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff, QPlainTextEdit::WidgetWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* box = qobject_cast<QPlainTextEdit*>(window.controlWidget(c.name));
    // qobject_cast gives null for a widget of another class, so this check has to come before the
    // uses of `box`.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->verticalScrollBarPolicy(), c.vertical);
    EXPECT_EQ(box->horizontalScrollBarPolicy(), c.horizontal);
    EXPECT_EQ(box->lineWrapMode(), c.wrap);
  }
}

TEST_F(QtWindowTest, WindowAndControlsAreRegisteredAsATree) {
  auto& window = load();
  host::WindowRegistry& registry = host_.windows();
  const host::WindowHandle top = window.handle();
  // Handle 0 has two uses: as a parent it stands for the root above the top-level windows, and as
  // a result it means that there is no such window or control. A loaded window therefore needs
  // another value.
  ASSERT_NE(top, 0);
  EXPECT_EQ(registry.children(0), std::vector<host::WindowHandle>{top});

  // These are the form's controls in the form's order, without 内标签, which belongs under 外形框1.
  // Comparing whole vectors makes the order of the children part of the test.
  const char* topLevel[] = {"编辑框_结果", "编辑框2", "编辑框3", "编辑框1", "按钮1", "透明标签1", "外形框1", "状态条1"};
  std::vector<host::WindowHandle> expected;
  for (const char* name : topLevel) expected.push_back(window.controlHandle(name));
  EXPECT_EQ(registry.children(top), expected);
  EXPECT_EQ(registry.children(window.controlHandle("外形框1")),
            std::vector<host::WindowHandle>{window.controlHandle("内标签")});

  // The registry reports the Win32 class names, though the controls are Qt widgets.
  EXPECT_EQ(registry.className(window.controlHandle("编辑框1")), "Edit");
  EXPECT_EQ(registry.className(window.controlHandle("按钮1")), "Button");
  EXPECT_EQ(registry.className(window.controlHandle("状态条1")), "msctls_statusbar32");
  EXPECT_EQ(window.controlHandle("no such control"), 0);
}

TEST_F(QtWindowTest, TextsCrossAsTheCodePageAndShowAsChinese) {
  auto& window = load();
  // The window takes and returns bytes in the code page, while its widget holds Unicode. The test
  // therefore looks at both sides: text() against base::ansi, and the widget's own text against a
  // QString.
  const std::string connected = base::ansi("2024年1月2日3时\r\n连接成功");

  window.setText("编辑框_结果", connected);
  EXPECT_EQ(window.text("编辑框_结果"), connected);  // line breaks read back as "\r\n"
  // QPlainTextEdit reports a line break as a single "\n", so the "\r" in the text read back above
  // has to be put in again by the window.
  EXPECT_EQ(static_cast<QPlainTextEdit*>(window.controlWidget("编辑框_结果"))->toPlainText(),
            QString("2024年1月2日3时\n连接成功"));

  window.setText("透明标签1", base::ansi("这是点击模式"));
  EXPECT_EQ(static_cast<QLabel*>(window.controlWidget("透明标签1"))->text(), QString("这是点击模式"));
  EXPECT_EQ(window.text("透明标签1"), base::ansi("这是点击模式"));

  window.setStatusText("状态条1", 0, base::ansi("没登录！"));
  EXPECT_EQ(window.statusText("状态条1", 0), base::ansi("没登录！"));
  window.setStatusText("状态条1", 1, "x");  // one part only
  EXPECT_EQ(window.statusText("状态条1", 0), base::ansi("没登录！"));
  // Asking for a part that does not exist gives an empty text, even though one was just set there.
  EXPECT_EQ(window.statusText("状态条1", 1), "");

  // Typed by the user: read back in the code page.
  static_cast<QLineEdit*>(window.controlWidget("编辑框1"))->setText("http://127.0.0.1/搜索");
  // The line above changed the widget without going through the window, so text() has to read what
  // the widget holds now.
  EXPECT_EQ(window.text("编辑框1"), base::ansi("http://127.0.0.1/搜索"));
}

// Rows of the label's picture that hold any dark pixel.
std::vector<int> inkedRows(QWidget* label) {
  // grab() renders the widget into a picture, so the rows are found from what the label really
  // paints.
  const QImage picture = label->grab().toImage();
  std::vector<int> rows;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (qGray(picture.pixel(x, y)) < 100) {
        // One dark pixel is enough, and the break moves on to the next row. Each row is therefore
        // listed once, from the top down: front() is the highest inked row and back() the lowest.
        // A blank label gives an empty list.
        rows.push_back(y);
        break;
      }
  return rows;
}

TEST_F(QtWindowTest, NarrowLabelWrapsItsCaptionIntoItsHeight) {
  auto& window = load();
  QWidget* label = window.controlWidget("透明标签1");  // 60 x 24
  window.setText("透明标签1", "12");
  std::vector<int> one = inkedRows(label);
  // front() and back() are undefined on an empty vector, so a label that painted nothing must end
  // the test here.
  ASSERT_FALSE(one.empty());
  // The caption has no space in it, so wrapping at word ends alone would leave it on one line.
  window.setText("透明标签1", "1212121212121212");  // twice the label's width
  std::vector<int> two = inkedRows(label);
  ASSERT_FALSE(two.empty());
  // Two lines: ink above and below the single line's band, all inside the label.
  EXPECT_LT(two.front(), one.front());
  EXPECT_GT(two.back(), one.back());
  // The label is 24 high and its rows count from 0, so row 23 is the last one inside it.
  EXPECT_LT(two.back(), 24);
}

TEST_F(QtWindowTest, AppendTextGoesToTheEndWhereverTheCaretWas) {
  auto& window = load();
  auto* box = static_cast<QPlainTextEdit*>(window.controlWidget("编辑框_结果"));
  window.setText("编辑框_结果", "first\r\n");
  // textCursor() gives a copy, and moving it leaves the box as it was until setTextCursor puts it
  // back. The caret then stands at the start, where text inserted at the caret would land before
  // "first".
  QTextCursor cursor = box->textCursor();
  cursor.movePosition(QTextCursor::Start);
  box->setTextCursor(cursor);
  // Forty lines are far more than a box 144 high can show, which gives the scroll bar a range.
  for (int i = 0; i < 40; ++i) window.appendText("编辑框_结果", "line " + std::to_string(i) + "\r\n");
  const std::string text = window.text("编辑框_结果");
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with this string.
  EXPECT_EQ(text.rfind("first\r\nline 0\r\nline 1\r\n", 0), 0u);
  EXPECT_NE(text.find("line 39\r\n"), std::string::npos);
  // characterCount also counts the separator that closes the last paragraph, so the last place a
  // caret can take is one less.
  EXPECT_EQ(box->textCursor().position(), box->document()->characterCount() - 1);
  QScrollBar* bar = box->verticalScrollBar();
  // Without a range, value and maximum would both be 0 and the next check would hold for a box
  // that never scrolled.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());  // scrolled to the end
}

TEST_F(QtWindowTest, AppendedLogKeepsItsNewestLinesAndNoUndoHistory) {
  auto& window = load();
  auto* box = static_cast<QPlainTextEdit*>(window.controlWidget("编辑框_结果"));
  int line = 0;
  while (line < host::qt::kAppendedLinesKept + 50) {
    std::string batch;
    for (int i = 0; i < 50; ++i) batch += std::to_string(line++) + "\r\n";
    window.appendText("编辑框_结果", batch);
  }
  window.appendText("编辑框_结果", "last");
  const std::string text = window.text("编辑框_结果");
  EXPECT_EQ(text.rfind("51\r\n52\r\n", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(text.substr(text.size() - 4), "last");
  // An undo history would keep every line ever appended.
  EXPECT_FALSE(box->document()->isUndoAvailable());
}

TEST_F(QtWindowTest, LongLogEntryShowsItsBeginningAndLength) {
  auto& window = load();
  auto* box = static_cast<QPlainTextEdit*>(window.controlWidget("编辑框_结果"));
  std::string message = "A0020$";
  while (message.size() < 1000000) message += "abcdefghij";
  window.appendText("编辑框_结果", message + "\r\n");
  window.appendText("编辑框_结果", "next\r\n");
  const QString shown = box->toPlainText();
  // The 100 characters beyond the limit leave room for the note about the length and for the
  // "next" entry.
  EXPECT_LT(shown.size(), host::qt::kAppendedCharactersShown + 100);
  EXPECT_TRUE(shown.startsWith(QString::fromStdString(message.substr(0, host::qt::kAppendedCharactersShown))));
  // The note gives the length of the whole message, not of the part shown. Six characters and then
  // blocks of ten up to at least 1000000 make 1000006, so the text to find is "共 1000006 个".
  EXPECT_TRUE(shown.contains(QString::fromUtf8("共 %1 个").arg(message.size()))) << shown.right(80).toStdString();
  // The line break at the end of the long entry must survive the cut, or "next" would not begin on
  // a line of its own.
  EXPECT_TRUE(shown.endsWith(QString("\nnext\n")));

  // Long entries are bounded in number too: the log keeps its newest characters.
  std::string entry;
  while (entry.size() < host::qt::kAppendedCharactersShown - 10) entry += "log entry ";
  const int entries = host::qt::kAppendedCharactersKept / host::qt::kAppendedCharactersShown + 20;
  // `entry` ends up 1 to 10 characters below the limit for one entry, so with its leading digit it
  // still fits and is not cut. The 20 entries beyond the quotient push the total past the limit
  // for the whole log.
  for (int i = 0; i < entries; ++i) window.appendText("编辑框_结果", std::to_string(i % 10) + entry + "\r\n");
  EXPECT_LE(box->document()->characterCount(), host::qt::kAppendedCharactersKept);
  // The lower bound catches trimming that goes too far, such as emptying the box when the limit is
  // reached.
  EXPECT_GT(box->document()->characterCount(), host::qt::kAppendedCharactersKept / 2);
  // The leading digit tells neighbouring entries apart, so this shows that the newest one is there
  // and whole.
  EXPECT_TRUE(box->toPlainText().endsWith(QString::number((entries - 1) % 10) + QString::fromStdString(entry) + "\n"));
}

TEST_F(QtWindowTest, LongTextShowsItsBeginningButReadsBackWhole) {
  auto& window = load();
  auto* box = static_cast<QPlainTextEdit*>(window.controlWidget("编辑框2"));
  std::string html;
  while (html.size() < 3 * host::qt::kShownCharacters) html += base::ansi("<li>宝贝</li>\r\n");
  // The loop counted bytes in the code page, but the box is measured in characters, and a line
  // break is two bytes here and one character there. Three times the limit leaves enough margin
  // for the text to be cut.
  window.setText("编辑框2", html);
  // The box holds just the beginning, so the window has to keep the whole text beside it and
  // answer from that.
  EXPECT_EQ(window.text("编辑框2"), html);
  EXPECT_LT(box->toPlainText().size(), host::qt::kShownCharacters + 100);
  EXPECT_TRUE(box->toPlainText().startsWith(QString("<li>宝贝</li>\n<li>")));
  window.appendText("编辑框2", "tail");
  // The appended text has to join the whole text, not the shortened one in the box.
  EXPECT_EQ(window.text("编辑框2"), html + "tail");

  // Once the user edits the box, it reads as shown.
  box->moveCursor(QTextCursor::Start);
  box->insertPlainText("typed");
  // The insertion went straight to the widget, as typing would. From then on the whole text no
  // longer counts: the result begins with the typed word and is shorter than `html`.
  EXPECT_EQ(window.text("编辑框2").rfind("typed<li>", 0), 0u);
  EXPECT_LT(window.text("编辑框2").size(), html.size());

  window.setText("编辑框2", "short");
  // A new text replaces both the edited box and what was kept of the long text, so nothing of
  // either may show through.
  EXPECT_EQ(window.text("编辑框2"), "short");
  EXPECT_EQ(box->toPlainText(), QString("short"));
}

TEST_F(QtWindowTest, ButtonClickReachesTheHandlerByName) {
  std::vector<std::string> clicks;
  host::WindowHandlers handlers;
  // The name arrives as a view, so it is copied into a string that outlives the call.
  handlers.clicked = [&](host::Window&, std::string_view control) { clicks.emplace_back(control); };
  auto& window = load(sampleForm(), std::move(handlers));
  // click() emits its signal before it returns, so the result can be checked without pumping
  // events.
  static_cast<QPushButton*>(window.controlWidget("按钮1"))->click();
  EXPECT_EQ(clicks, std::vector<std::string>{"按钮1"});
}

TEST_F(QtWindowTest, ButtonHandlerMayDestroyItsOwnWindow) {
  auto keeper = host_.loadWindow(sampleForm(), {}, false);  // keeps the program running
  host::WindowHandlers handlers;
  // The window is destroyed while its button's click is still on the stack, so the widgets must
  // outlive this call.
  handlers.clicked = [&](host::Window& self, std::string_view) { host_.destroyWindow(self); };
  int destroyedCalls = 0;
  handlers.destroyed = [&](host::Window&) { ++destroyedCalls; };
  auto& window = load(sampleForm(), std::move(handlers));
  // Both handles are taken before the click, because afterwards the window answers 0 for them and
  // the registry could not be asked about the old values.
  const host::WindowHandle handle = window.handle();
  const host::WindowHandle button = window.controlHandle("按钮1");

  static_cast<QPushButton*>(window.controlWidget("按钮1"))->click();

  // `window` is still a valid reference: the fixture's shared pointer keeps the object, whatever
  // becomes of its widgets.
  EXPECT_TRUE(window.isDestroyed());
  EXPECT_EQ(destroyedCalls, 1);
  EXPECT_FALSE(host_.windows().exists(handle));
  EXPECT_FALSE(host_.windows().exists(button));
  EXPECT_EQ(window.handle(), 0);
  EXPECT_EQ(window.controlHandle("按钮1"), 0);
  // Calls on a destroyed window are accepted and do nothing; reading back gives an empty text or a
  // period of 0.
  window.setText("编辑框1", "ignored");
  EXPECT_EQ(window.text("编辑框1"), "");
  window.setTimerPeriod("时钟1", 10);
  EXPECT_EQ(window.timerPeriod("时钟1"), 0);
  EXPECT_FALSE(host_.hasExited());

  // Its widgets are freed from the event loop, after the click has unwound.
  for (int i = 0; i < 5 && window.widget(); ++i) host_.processPendingEvents();
  EXPECT_EQ(window.widget(), nullptr);
  // Once the widgets are freed, a lookup by name has to give null and not a pointer to the old
  // button.
  EXPECT_EQ(window.controlWidget("按钮1"), nullptr);
}

}  // namespace
