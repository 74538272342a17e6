#include "controller/items/extraction_rules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "controller/files/json_lines.h"

namespace controller {
namespace {

// Generated at build time from rules/marketsim.json.
constexpr std::string_view kBuiltInRulesText =
#include "controller_rules_marketsim_json.inc"
    ;

using Json = nlohmann::ordered_json;

// Columns every item has besides its fields.
const std::set<std::string> kReservedNames = {"page", "position", "duplicate_of_page"};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n\f");
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n\f");
  return std::string(text.substr(start, end - start + 1));
}

// The position of the "@" that starts the attribute part of a field value:
// the last one outside brackets and strings ("a[href*='@']" has none).
size_t attributeMark(std::string_view value) {
  size_t mark = std::string_view::npos;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      ++i;
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '(') {
      ++depth;
    } else if ((c == ']' || c == ')') && depth > 0) {
      --depth;
    } else if (c == '@' && depth == 0) {
      mark = i;
    }
  }
  return mark;
}

bool isAttributeName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == '"' || c == '\'' || c == '>' || c == '/' || c == '=' || c == '@' || c == 0x7F) return false;
  return true;
}

std::string inQuotes(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

class RulesReader {
 public:
  explicit RulesReader(const std::string& source) : source_(source) {}

  // Why read() failed.
  const std::string& failure() const { return failure_; }

  bool fail(const std::string& message) {
    failure_ = "rules " + source_ + ": " + message;
    return false;
  }

  bool selector(const std::string& where, const std::string& text, CssSelector& out) {
    StatusOr<CssSelector> compiled = CssSelector::compile(text);
    if (!compiled.ok()) {
      return fail(where + ": the selector " + inQuotes(text) + " is not usable: " + compiled.status().message());
    }
    out = *std::move(compiled);
    return true;
  }

  bool field(const std::string& name, const Json& value, FieldRule& rule) {
    const std::string where = "field " + inQuotes(name);
    if (!value.is_string()) return fail(where + " must be a text: \"SELECTOR\", \"SELECTOR@ATTR\" or \"@ATTR\"");
    rule.name = name;
    rule.valueText = value.get<std::string>();
    std::string_view text = rule.valueText;
    size_t mark = attributeMark(text);
    std::string selectorText = trimmed(text.substr(0, mark));
    if (mark != std::string_view::npos) {
      rule.attribute = trimmed(text.substr(mark + 1));
      if (!isAttributeName(rule.attribute)) {
        return fail(where + ": " + inQuotes(rule.valueText) + " names no attribute after \"@\"");
      }
      if (selectorText.empty()) return true;  // the item's own attribute
    }
    return selector(where, selectorText.empty() ? std::string(text) : selectorText, rule.selector);
  }

  bool read(std::string_view jsonText, ExtractionRules& rules) {
    StatusOr<Json> parsed = parseJson(jsonText);
    if (!parsed.ok()) return fail("not valid JSON: " + parsed.status().message());
    Json& json = *parsed;
    if (!json.is_object()) return fail("must hold one JSON object with \"item\" and \"fields\"");
    for (const auto& [key, value] : json.items()) {
      (void)value;
      if (key != "item" && key != "fields" && key != "numbers" && key != "total_pages") {
        return fail("unknown key " + inQuotes(key) + " (item, fields, numbers, total_pages)");
      }
    }
    ExtractionRules result;
    result.source = source_;
    if (!json.contains("item") || json["item"].is_null()) return fail("no \"item\" selector");
    if (!json["item"].is_string()) return fail("\"item\" must be a selector text");
    if (!selector("\"item\"", json["item"].get<std::string>(), result.item)) return false;

    if (json.contains("fields") && !json["fields"].is_null()) {
      if (!json["fields"].is_object()) return fail("\"fields\" must be an object of field names and selectors");
      for (const auto& [name, value] : json["fields"].items()) {
        if (name.empty()) return fail("a field has an empty name");
        if (kReservedNames.count(name)) return fail("field " + inQuotes(name) + ": the name is taken by a column of its own");
        FieldRule rule;
        if (!field(name, value, rule)) return false;
        rule.url = name == "url" || endsWith(name, "_url");
        if (name == "id") result.idField = static_cast<int>(result.fields.size());
        result.fields.push_back(std::move(rule));
      }
    }
    // Items without a field would hold their page and position alone.
    if (result.fields.empty()) return fail("no fields: \"fields\" must name at least one, such as {\"title\": \"a\"}");

    if (json.contains("numbers") && !json["numbers"].is_null()) {
      if (!json["numbers"].is_array()) return fail("\"numbers\" must be a list of field names");
      for (const Json& entry : json["numbers"]) {
        if (!entry.is_string()) return fail("\"numbers\" must be a list of field names");
        const std::string name = entry.get<std::string>();
        auto it = std::find_if(result.fields.begin(), result.fields.end(),
                               [&](const FieldRule& f) { return f.name == name; });
        if (it == result.fields.end()) return fail("\"numbers\": " + inQuotes(name) + " is not one of the fields");
        it->number = true;
      }
      for (const FieldRule& rule : result.fields) {
        if (!rule.number) continue;
        for (const FieldRule& other : result.fields)
          if (other.name == rule.name + "_value") {
            return fail("field " + inQuotes(other.name) + ": the name is taken by the number of field " +
                        inQuotes(rule.name));
          }
      }
    }

    if (json.contains("total_pages") && !json["total_pages"].is_null()) {
      if (!json["total_pages"].is_string()) return fail("\"total_pages\" must be a selector text");
      if (!selector("\"total_pages\"", json["total_pages"].get<std::string>(), result.totalPages)) return false;
    }
    rules = std::move(result);
    return true;
  }

 private:
  const std::string& source_;
  std::string failure_;
};

}  // namespace

StatusOr<ExtractionRules> parseExtractionRules(std::string_view json, const std::string& source) {
  RulesReader reader(source);
  ExtractionRules rules;
  if (!reader.read(json, rules)) return Status::usage(reader.failure());
  return rules;
}

StatusOr<ExtractionRules> loadExtractionRules(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return Status::usage("rules " + path + ": " + (std::filesystem::exists(path, ec) ? "not a file" : "no such file"));
  }
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.is_open() || file.bad()) return Status::usage("rules " + path + ": cannot be read");
  return parseExtractionRules(text, path);
}

std::string_view builtInRulesText() { return kBuiltInRulesText; }

StatusOr<const ExtractionRules*> chosenRules(const std::string& path, ExtractionRules& loaded) {
  if (path.empty()) return &builtInRules();
  StatusOr<ExtractionRules> read = loadExtractionRules(path);
  if (!read.ok()) return read.status();
  loaded = *std::move(read);
  return &loaded;
}

const ExtractionRules& builtInRules() {
  // The built-in text is checked by the tests; it always parses.
  static const ExtractionRules rules = *parseExtractionRules(kBuiltInRulesText, kBuiltInRulesName);
  return rules;
}

}  // namespace controller
