// The listings' clock: in epoch 0 the market never changes; from epoch 1 on,
// each epoch is another day of the same market. Prices move (most items keep
// their price, some drop or rise for an epoch and come back), and some items
// leave for three epochs in a row while a newcomer takes their slot, then
// return. Everything is a pure function of (variant, epoch, query, page,
// slot), so a test knows the truth of each epoch from --dump-items.
#pragma once

#include <cstdint>

#include "marketsim/market_pages.h"

namespace marketsim {

// A 32-bit mixing function: the simulator's source of stable noise.
uint32_t mixBits(uint32_t x);

// Turns the item of slot `index` of `view`'s page, as epoch 0 has it, into
// what view.epoch shows there (no change for epoch 0).
void moveToEpoch(ListingItem& item, const ListingView& view, int index);

// The "¥123.45" text of a price in cents.
std::string priceText(long cents);

}  // namespace marketsim
