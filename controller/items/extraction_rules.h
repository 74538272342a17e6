// What an item is on a listing page, read from a rules file (JSON) a user
// can edit and share:
//   {"item": SELECTOR,
//    "fields": {NAME: "SELECTOR" | "SELECTOR@ATTR" | "@ATTR", ...},
//    "numbers": [NAME, ...],
//    "total_pages": SELECTOR}
// Only "item" is required. Built-in rules for the simulator's pages are the
// default. Rules hold compiled selectors: one thread uses them at a time, and
// another thread reads its own copy of the file (or of builtInRulesText()).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "controller/items/html_document.h"

#include "controller/status/status.h"

namespace controller {

struct FieldRule {
  std::string name;
  std::string valueText;  // as written in the rules file
  CssSelector selector;   // invalid: the item element itself
  std::string attribute;  // "": the text of the match
  bool number = false;    // listed in "numbers": <name>_value holds its number
  bool url = false;       // "url" and "..._url": made absolute against the page's address
};

struct ExtractionRules {
  std::string source;  // the file's path, or kBuiltInRulesName
  CssSelector item;
  std::vector<FieldRule> fields;  // in the file's order
  CssSelector totalPages;         // invalid when the file names none
  int idField = -1;               // index of the field named "id", -1 without one
};

inline constexpr const char* kBuiltInRulesName = "<built-in rules>";

// Reads rules from JSON text; `source` names them in errors. Fails (kUsage)
// with one line naming the key or field and the selector at fault.
StatusOr<ExtractionRules> parseExtractionRules(std::string_view json, const std::string& source);

// Reads a rules file; fails (kUsage) when it cannot be read or parsed.
StatusOr<ExtractionRules> loadExtractionRules(const std::string& path);

// The rules a command runs with: those of the file `path` (read into
// `loaded`), or the built-in ones for "". Fails as above when the file
// cannot be used.
StatusOr<const ExtractionRules*> chosenRules(const std::string& path, ExtractionRules& loaded);

// The rules for the simulator's listing pages, and their JSON text.
const ExtractionRules& builtInRules();
std::string_view builtInRulesText();

}  // namespace controller
