// Table rows, the widest row, and cells addressed from 1.
#include <gtest/gtest.h>

#include "fake_dom.h"
#include "page/page_driver.h"
#include "toolkit_desktop.h"

namespace page {
namespace {

using host::sim::MemoryObject;
using testing::ToolkitDesktop;

// A collection with "length" and "item" over the objects.
host::ObjectHolder collectionOf(std::vector<std::shared_ptr<MemoryObject>> objects) {
  auto collection = MemoryObject::create();
  collection->set("length", static_cast<double>(objects.size()));
  // The list is captured by value, so the shared pointers keep the objects alive as long as the
  // collection.
  collection->method("item", [objects](std::span<const host::Variant> args) -> host::Result<host::Variant> {
    // A missing or non-numeric argument becomes -1, which the range check turns into an empty
    // result. The check must come before the cast, since converting a negative double to size_t is
    // undefined.
    double i = args.empty() ? -1 : args[0].toNumber().value_or(-1);
    if (i < 0 || i >= static_cast<double>(objects.size())) return host::Variant();
    return host::Variant(host::ObjectHolder(objects[static_cast<size_t>(i)]));
  });
  return host::ObjectHolder(collection);
}

// A table whose rows have the given numbers of cells; cell (r, c) holds the
// text "r.c" (from 1).
struct FakeTable {
  // Kept so that a test can reach a cell directly, counting from 0: cells[0][1] is row 1, column
  // 2.
  std::vector<std::vector<std::shared_ptr<MemoryObject>>> cells;
  std::shared_ptr<MemoryObject> table = MemoryObject::create();

  // Widths {2, 3} give the cells 1.1 and 1.2 in the first row and 2.1 to 2.3 in the second.
  explicit FakeTable(std::vector<int> widths) {
    std::vector<std::shared_ptr<MemoryObject>> rows;
    for (size_t r = 0; r < widths.size(); ++r) {
      cells.emplace_back();
      for (int c = 0; c < widths[r]; ++c) {
        auto cell = MemoryObject::create();
        std::string text = std::to_string(r + 1) + "." + std::to_string(c + 1);
        // Both text properties start out equal, so a test that asks which one is read has to
        // change one first.
        cell->set("outerText", text).set("innerText", text).set("innerHTML", "<b>" + text + "</b>");
        cells.back().push_back(cell);
      }
      auto row = MemoryObject::create();
      // The collection copies the pointers, not the cells, so a write through the driver is
      // visible in the cells member too.
      row->set("cells", collectionOf(cells.back()));
      rows.push_back(row);
    }
    table->set("rows", collectionOf(rows));
  }
  host::ObjectHolder holder() const { return host::ObjectHolder(table); }
};

TEST(Tables, ColumnCountIsTheWidestRowAndNeverBelowOne) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  struct Case {
    std::vector<int> widths;
    int rows, columns;
  };
  // The widest row may be at any place. A table without rows, or with only empty ones, still
  // reports one column.
  const Case cases[] = {{{2, 5, 3}, 3, 5}, {{}, 0, 1}, {{0, 0}, 2, 1}, {{1}, 1, 1}, {{3, 7}, 2, 7}};
  for (const Case& c : cases) {
    FakeTable table(c.widths);
    EXPECT_EQ(driver.getTableRowCount(table.holder()), c.rows);
    EXPECT_EQ(driver.getTableColumnCount(table.holder()), c.columns);
  }
  // An empty holder gives the same counts as a table without rows.
  EXPECT_EQ(driver.getTableRowCount(host::ObjectHolder()), 0);
  EXPECT_EQ(driver.getTableColumnCount(host::ObjectHolder()), 1);
}

TEST(Tables, CellsCountFromOneAndOutsideTheTableNothingHappens) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  FakeTable table({2, 3});
  EXPECT_EQ(driver.getTableCellText(table.holder(), 1, 1), "1.1");
  EXPECT_EQ(driver.getTableCellText(table.holder(), 2, 3), "2.3");
  EXPECT_EQ(driver.getTableCellHtml(table.holder(), 1, 2), "<b>1.2</b>");
  // {1, 3} is outside because the first row has two cells, even though the second has three. The
  // last pair holds the extremes, where subtracting 1 from INT32_MIN to get an offset would
  // overflow. The first element names the pair type so that the others can be plain braces.
  for (auto [row, column] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 3}, {-1, -1}, {INT32_MAX, INT32_MIN}}) {
    EXPECT_EQ(driver.getTableCellText(table.holder(), row, column), "");
    EXPECT_FALSE(driver.setTableCellText(table.holder(), row, column, "x"));
    EXPECT_FALSE(driver.setTableCellHtml(table.holder(), row, column, "x"));
  }
  EXPECT_FALSE(driver.setTableCellText(host::ObjectHolder(), 1, 1, "x"));
}

TEST(Tables, TextIsReadAsOuterTextAndWrittenAsInnerText) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  FakeTable table({2});
  // A reference to the cell that the driver addresses as row 1, column 2.
  auto& cell = table.cells[0][1];
  EXPECT_TRUE(driver.setTableCellText(table.holder(), 1, 2, "<i>new</i>"));
  EXPECT_EQ(cell->value("innerText"), host::Variant("<i>new</i>"));
  // The constructor gave outerText its value with set(), so this zero relies on such setup not
  // being counted as a write.
  EXPECT_EQ(cell->writeCount("outerText"), 0);
  // Now innerText holds "<i>new</i>" and outerText "outer", so the next read shows which property
  // is used.
  cell->set("outerText", "outer");
  EXPECT_EQ(driver.getTableCellText(table.holder(), 1, 2), "outer");
  EXPECT_TRUE(driver.setTableCellHtml(table.holder(), 1, 2, "<i>html</i>"));
  EXPECT_EQ(cell->value("innerHTML"), host::Variant("<i>html</i>"));
}

}  // namespace
}  // namespace page
