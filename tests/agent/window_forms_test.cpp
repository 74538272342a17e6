// The two windows as the program opens them: place, size and caption of each
// window and of every control, the kind and the edit boxes' scroll bars, the
// containers, and the non-visual components, against the forms' own values.
#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "agent_fixture.h"

namespace agent::testing {
namespace {

using host::ControlKind;
using host::ScrollBars;

struct Row {
  std::string name;
  ControlKind kind;
  int x, y, width, height;
  std::string caption;
  ScrollBars scrollBars = ScrollBars::kNone;
  bool singleLine = false;
  std::string container = "";

  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.name << " kind " << static_cast<int>(r.kind) << " at " << r.x << "," << r.y << " " << r.width
      << "x" << r.height << " '" << r.caption << "' bars " << static_cast<int>(r.scrollBars)
      << (r.singleLine ? " single line" : "") << (r.container.empty() ? "" : " in " + r.container) << "}";
}

std::vector<Row> rowsOf(const host::WindowForm& form) {
  std::vector<Row> rows;
  for (const host::ControlForm& c : form.controls)
    rows.push_back({c.name, c.kind, c.x, c.y, c.width, c.height, c.caption, c.scrollBars, c.singleLine, c.container});
  return rows;
}

struct Placement {
  int x, y, width, height;
  std::string caption;
  bool operator==(const Placement&) const = default;
};

void PrintTo(const Placement& p, std::ostream* os) {
  *os << p.x << "," << p.y << " " << p.width << "x" << p.height << " '" << p.caption << "'";
}

Placement placementOf(const host::WindowForm& form) {
  return {form.x, form.y, form.width, form.height, form.caption};
}

class WindowFormsTest : public AgentFixture {
 protected:
  void SetUp() override {
    start();
    host.runFor(1000);  // the login window has come and gone
  }
};

TEST_F(WindowFormsTest, MainWindow) {
  const host::WindowForm& form = mainWindow().form();
  EXPECT_EQ(placementOf(form), (Placement{50, 50, 1400, 768, ""}));
  const std::vector<Row> expected = {
      {"互联网浏览器1", ControlKind::kWebBrowser, 360, 8, 1032, 640, ""},
      {"编辑框_结果", ControlKind::kEditBox, 40, 8, 304, 144, "", ScrollBars::kVertical},
      {"编辑框_发送", ControlKind::kEditBox, 40, 160, 216, 56, "", ScrollBars::kVertical},
      {"按钮1", ControlKind::kButton, 267, 168, 80, 32, "发送数据"},
      {"透明标签1", ControlKind::kTransparentLabel, 192, 224, 136, 24, ""},
      {"透明标签2", ControlKind::kTransparentLabel, 192, 256, 136, 32, ""},
      {"透明标签3", ControlKind::kTransparentLabel, 192, 288, 120, 24, ""},
      {"按钮3", ControlKind::kButton, 8, 304, 88, 24, "自动登录账号"},
      {"按钮5", ControlKind::kButton, 96, 304, 72, 24, "停止时钟"},
      {"编辑框2", ControlKind::kEditBox, 16, 360, 216, 160, "", ScrollBars::kBoth},
      {"透明标签4", ControlKind::kTransparentLabel, 240, 392, 72, 24, ""},
      {"编辑框3", ControlKind::kEditBox, 16, 520, 216, 144, "", ScrollBars::kBoth},
      {"透明标签7", ControlKind::kTransparentLabel, 240, 560, 72, 24, ""},
      {"透明标签5", ControlKind::kTransparentLabel, 16, 664, 208, 24, ""},
      {"透明标签6", ControlKind::kTransparentLabel, 16, 696, 208, 24, ""},
      {"编辑框1", ControlKind::kEditBox, 256, 664, 1016, 40, "", ScrollBars::kNone, /*singleLine=*/true},
      {"按钮2", ControlKind::kButton, 1280, 664, 104, 40, ""},
      {"状态条1", ControlKind::kStatusBar, 0, 719, 1394, 20, ""},
  };
  EXPECT_EQ(rowsOf(form), expected);
  EXPECT_EQ(form.timers, (std::vector<std::string>{"时钟1", "时钟2", "时钟3", "时钟4", "时钟5", "时钟6", "时钟8", "时钟9"}));
  EXPECT_EQ(form.tcpClients, std::vector<std::string>{"客户1"});
}

TEST_F(WindowFormsTest, LoginWindow) {
  std::shared_ptr<host::sim::SimWindow> login = host.window("LoginWindow");
  ASSERT_NE(login, nullptr);
  const host::WindowForm& form = login->form();
  EXPECT_EQ(placementOf(form), (Placement{50, 50, 343, 536, ""}));
  // The browser sits inside the shape box, moved so that only the part of
  // the page from 785,230 to 1129,586 is in view.
  const std::vector<Row> expected = {
      {"外形框1", ControlKind::kShapeBox, -8, 0, 344, 356, ""},
      {"互联网浏览器1", ControlKind::kWebBrowser, -785, -230, 1200, 800, "", ScrollBars::kNone, false, "外形框1"},
      {"按钮1", ControlKind::kButton, 144, 408, 80, 32, ""},
  };
  EXPECT_EQ(rowsOf(form), expected);
  EXPECT_EQ(form.timers.size(), 4u);
  for (const char* timer : {"时钟1", "时钟2", "时钟3", "时钟4"})
    EXPECT_NE(std::find(form.timers.begin(), form.timers.end(), timer), form.timers.end()) << timer;
  EXPECT_TRUE(form.tcpClients.empty());
}

}  // namespace
}  // namespace agent::testing
