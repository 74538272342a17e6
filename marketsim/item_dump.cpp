#include "marketsim/item_dump.h"

#include <nlohmann/json.hpp>

#include "base/command_line/option_values.h"
#include "base/number_text.h"
#include "marketsim/market.h"
#include "marketsim/url_query.h"

namespace marketsim {

std::string itemsJson(const MarketOptions& options, const std::string& queryString) {
  std::string text = "[";
  // The separator goes before each item, so no comma trails the last one.
  const char* separator = "\n";
  for (const ListingItem& item : listingItems(listingViewFor(options, queryString))) {
    nlohmann::ordered_json line = {{"id", item.id},
                                   {"title", item.title},
                                   {"url", item.href},
                                   {"price", item.price},
                                   {"price_value", static_cast<double>(item.priceCents) / 100.0},
                                   {"sales", item.sales},
                                   {"sales_value", item.salesCount},
                                   {"location", item.location},
                                   {"shop", item.shop}};
    // An indent of -1 keeps the object on one line. Invalid UTF-8, which the query can bring into
    // a title, is replaced instead of making dump throw.
    text += separator + line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    separator = ",\n";
  }
  return text + "\n]\n";
}

bool isListingQuery(const MarketOptions& options, const std::string& queryString, std::string* error) {
  bool hasQuery = false, hasPage = false;
  queryValue(queryString, "q", &hasQuery);
  const std::string page = queryValue(queryString, "page", &hasPage);
  if (!hasQuery) {
    *error = "--dump-items takes the query of a listing page, such as 'q=123&page=2', not " + base::cli::echo(queryString);
    return false;
  }
  if (hasPage && !base::parseDecimal(page, 1, options.totalPages)) {
    *error = "--dump-items: page " + base::cli::echo(page) + " is not one of the listing's pages (1 to " +
             std::to_string(options.totalPages) + ", see --total-pages)";
    return false;
  }
  return true;
}

}  // namespace marketsim
