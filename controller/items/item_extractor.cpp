#include "controller/items/item_extractor.h"

#include "controller/items/listing_numbers.h"
#include "controller/items/url_text.h"

namespace controller {

PageExtraction ItemExtractor::extract(std::string_view html, std::string_view pageUrl) {
  PageExtraction page;
  if (!document_.parse(html)) return page;
  page.parsed = true;
  const HtmlNode root = document_.root();
  for (const HtmlNode& element : document_.select(rules_.item, root)) {
    ExtractedItem item;
    item.values.reserve(rules_.fields.size());
    item.numbers.reserve(rules_.fields.size());
    for (const FieldRule& field : rules_.fields) {
      HtmlNode match = field.selector.valid() ? document_.selectFirst(field.selector, element) : element;
      std::string value;
      if (match.valid()) {
        if (field.attribute.empty()) {
          value = HtmlDocument::text(match);
        } else if (auto attribute = HtmlDocument::attribute(match, field.attribute)) {
          value = *std::move(attribute);
        }
      }
      if (field.url && !value.empty()) value = absoluteUrl(pageUrl, value);
      item.numbers.push_back(field.number ? firstNumber(value) : std::nullopt);
      item.values.push_back(std::move(value));
    }
    page.items.push_back(std::move(item));
  }
  if (rules_.totalPages.valid()) {
    HtmlNode total = document_.selectFirst(rules_.totalPages, root);
    if (total.valid()) {
      if (std::optional<double> number = firstNumber(HtmlDocument::text(total)); number && *number < 1e15) {
        page.totalPages = static_cast<long long>(*number);
      }
    }
  }
  return page;
}

}  // namespace controller
