/*
 * Writes one listing page as JSON from the same view and items the search page is built from, so
 * both describe the same goods.
 */
#include "marketsim/item_dump.h"

#include <nlohmann/json.hpp>

#include "marketsim/market.h"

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

}  // namespace marketsim
