// Tables: row and column counts, and the text and mark-up of one cell
// addressed by row and column from 1.
#include "page/page_driver.h"
#include "page/query_text.h"

namespace page {
namespace {

// "item" (position - 1) of the collection the object's `collectionName`
// gives, the position passed as a double. Empty outside the collection.
host::ObjectHolder itemOf(const host::ObjectHolder& object, std::string_view collectionName, int position) {
  host::ObjectHolder collection = object.readObject(collectionName);
  host::ObjectHolder item = collection.readObject("item", host::Variant(static_cast<double>(position) - 1));
  collection.clear();
  return item;
}

// The cell at `row`, `column` of the table; empty outside it.
host::ObjectHolder tableCell(const host::ObjectHolder& table, int row, int column) {
  host::ObjectHolder rowElement = itemOf(table, "Rows", row);
  host::ObjectHolder cell = itemOf(rowElement, "Cells", column);
  rowElement.clear();
  return cell;
}

std::string readCell(const host::ObjectHolder& table, int row, int column, std::string_view property) {
  host::ObjectHolder cell = tableCell(table, row, column);
  std::string text = cell.readText(property);
  cell.clear();
  return text;
}

bool writeCell(const host::ObjectHolder& table, int row, int column, std::string_view property,
               std::string_view value) {
  host::ObjectHolder cell = tableCell(table, row, column);
  bool written = cell.writeProperty(property, host::Variant(value));
  cell.clear();
  return written;
}

}  // namespace

int PageDriver::getTableRowCount(const host::ObjectHolder& table) {
  host::ObjectHolder rows = table.readObject("Rows");
  int count = truncatedInt(rows.readNumber("length"));
  rows.clear();
  return count;
}

int PageDriver::getTableColumnCount(const host::ObjectHolder& table) {
  int rowCount = getTableRowCount(table);
  int widest = 1;
  for (int row = 1; row <= rowCount; ++row) {
    host::ObjectHolder rowElement = itemOf(table, "Rows", row);
    host::ObjectHolder cells = rowElement.readObject("Cells");
    int cellCount = truncatedInt(cells.readNumber("length"));
    if (cellCount > widest) widest = cellCount;
  }
  return widest;
}

// Text is read as "outerText" but written as "innerText".
std::string PageDriver::getTableCellText(const host::ObjectHolder& table, int row, int column) {
  return readCell(table, row, column, "outerText");
}

std::string PageDriver::getTableCellHtml(const host::ObjectHolder& table, int row, int column) {
  return readCell(table, row, column, "innerHTML");
}

bool PageDriver::setTableCellText(const host::ObjectHolder& table, int row, int column, std::string_view text) {
  return writeCell(table, row, column, "innerText", text);
}

bool PageDriver::findTable(std::string_view query, host::ObjectHolder& table, std::optional<int> index) {
  return findElement(query, table, "table", index.value_or(0));
}

bool PageDriver::setTableCellHtml(const host::ObjectHolder& table, int row, int column, std::string_view html) {
  return writeCell(table, row, column, "innerHTML", html);
}

}  // namespace page
