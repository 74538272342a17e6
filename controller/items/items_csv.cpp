#include "controller/items/items_csv.h"

#include "controller/files/json_lines.h"
#include "controller/items/listing_numbers.h"
#include "controller/files/atomic_file.h"

namespace controller {
namespace {

using Json = nlohmann::ordered_json;

// Excel takes no text constant longer than this inside a formula.
constexpr size_t kLongestFormulaText = 255;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isIdColumn(std::string_view name) { return name == "id" || endsWith(name, "_id"); }

bool looksLikeFormula(std::string_view text) {
  return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                           text[0] == '\r');
}

// Characters, not bytes: UTF-8 continuation bytes are not counted.
size_t characters(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string cellOf(const std::string& column, const Json& value, CsvForm form) {
  if (value.is_null()) return {};
  if (value.is_number_integer()) return value.dump();
  if (value.is_number()) return numberText(value.get<double>());
  if (!value.is_string()) return csvCell(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  const std::string& text = value.get_ref<const std::string&>();
  if (form == CsvForm::kPlain) return csvCell(text);
  if ((isIdColumn(column) && !text.empty()) || looksLikeFormula(text)) return csvTextCell(text);
  return csvCell(text);
}

}  // namespace

std::string csvCell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string cell = "\"";
  for (char c : text) {
    if (c == '"') cell += '"';
    cell += c;
  }
  return cell + "\"";
}

std::string csvTextCell(std::string_view text) {
  if (characters(text) > kLongestFormulaText || text.find_first_of("\r\n") != std::string_view::npos) {
    // Too long, or with line breaks, for a formula's text: an apostrophe
    // keeps it from being run.
    return csvCell(looksLikeFormula(text) ? "'" + std::string(text) : std::string(text));
  }
  std::string formula = "=\"";
  for (char c : text) {
    if (c == '"') formula += '"';
    formula += c;
  }
  return csvCell(formula + "\"");
}

Status writeItemsCsv(const std::string& jsonlPath, const std::vector<std::string>& columns, const std::string& csvPath,
                     CsvForm form) {
  StatusOr<std::vector<nlohmann::ordered_json>> read = readJsonLines(jsonlPath);
  if (!read.ok()) return read.status();
  const std::vector<nlohmann::ordered_json>& items = *read;
  const bool plain = form == CsvForm::kPlain;
  const char* lineEnd = plain ? "\n" : "\r\n";
  std::string csv = plain ? "" : "\xEF\xBB\xBF";
  for (size_t i = 0; i < columns.size(); ++i) csv += (i ? "," : "") + csvCell(columns[i]);
  csv += lineEnd;
  for (const nlohmann::ordered_json& item : items) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) csv += ',';
      auto it = item.find(columns[i]);
      if (it != item.end()) csv += cellOf(columns[i], *it, form);
    }
    csv += lineEnd;
  }
  return writeFileAtomically(csvPath, csv);
}

}  // namespace controller
