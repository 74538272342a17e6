// items.csv: the lines of items.jsonl as a table for spreadsheet programs.
//
// UTF-8 with a byte-order mark (without it Excel reads the bytes in the
// machine's ANSI code page and shows Chinese as noise), records ended by
// CRLF, cells quoted as RFC 4180 says when they hold a quote, a comma or a
// line break. Ids ("id" and "..._id" columns) are written as the formula
// ="500002001": Excel, LibreOffice Calc and Google Sheets all open that cell
// as the text itself, where a bare 500002001234567 would become the number
// 5.00002E+14 and lose its last digits; an apostrophe prefix or a leading
// tab would instead stay visible in the cell. Texts a spreadsheet would run
// as a formula (starting with "=", "+", "-" or "@") are written the same
// way, so that a title from a page shows as written and runs nothing.
//
// items-plain.csv: the same table for scripts (Python's csv, pandas): UTF-8
// without the mark, lines ended by LF, every cell its value as it is (ids
// and texts bare), quoted as RFC 4180 says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "controller/status/status.h"

namespace controller {

// One cell holding `text` as it is, quoted when it needs to be.
std::string csvCell(std::string_view text);

// One cell a spreadsheet shows as the text `text` and never as a number
// or a formula.
std::string csvTextCell(std::string_view text);

enum class CsvForm {
  kSpreadsheet,  // items.csv
  kPlain,        // items-plain.csv
};

// Writes `csvPath` whole (replacing it in one step) from the JSON lines of
// `jsonlPath`, with `columns` as its header and order; a key missing from a
// line gives an empty cell, a line that is not JSON an error.
Status writeItemsCsv(const std::string& jsonlPath, const std::vector<std::string>& columns, const std::string& csvPath,
                     CsvForm form = CsvForm::kSpreadsheet);

}  // namespace controller
