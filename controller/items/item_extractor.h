// Items out of one listing page by a set of rules: a library call (page
// HTML, its address, rules -> items), independent of files and jobs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/items/extraction_rules.h"
#include "controller/items/html_document.h"

namespace controller {

struct ExtractedItem {
  std::vector<std::string> values;              // one per field of the rules, in their order; UTF-8
  std::vector<std::optional<double>> numbers;   // one per field; set for fields listed in "numbers" that hold one
};

struct PageExtraction {
  bool parsed = false;  // false only when the parser could not run
  std::vector<ExtractedItem> items;  // in document order
  std::optional<long long> totalPages;  // the first number in the text of "total_pages", when found
};

// Keeps one parser for many pages. One thread at a time; the rules must
// outlive the extractor.
class ItemExtractor {
 public:
  explicit ItemExtractor(const ExtractionRules& rules) : rules_(rules) {}

  // `html` is UTF-8 (a page file as a job saves it), `pageUrl` the address
  // the page was read from, against which url fields are made absolute.
  PageExtraction extract(std::string_view html, std::string_view pageUrl);

 private:
  const ExtractionRules& rules_;
  HtmlDocument document_;
};

}  // namespace controller
