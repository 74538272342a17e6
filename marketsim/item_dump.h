// The items of one listing page as JSON, for tests that compare what a job
// extracted with what the simulator served.
#pragma once

#include <string>

#include "marketsim/sim_options.h"

namespace marketsim {

// A JSON array, one object per item in page order, one item per line:
// {"id", "title", "url" (the href as it stands in the page), "price",
//  "price_value", "sales", "sales_value", "location", "shop"}; texts in
// UTF-8 as a reader sees them, values as numbers.
std::string itemsJson(const MarketOptions& options, const std::string& queryString);

// True for the query of a listing page the simulator serves: it holds a
// "q", and a "page", when given, from 1 to options.totalPages. Otherwise
// `error` says what is wrong.
bool isListingQuery(const MarketOptions& options, const std::string& queryString, std::string* error);

}  // namespace marketsim
