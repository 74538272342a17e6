#include "marketsim/market_epochs.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace marketsim {
namespace {

uint32_t mix(uint32_t x) { return mixBits(x); }

uint32_t hashOf(uint32_t a, uint32_t b, uint32_t c) { return mix(mix(mix(a) ^ b) ^ c); }

// An item's absences come in blocks of this many epochs, long enough for a
// watch that waits two runs before it calls an item gone to see it back.
constexpr int kAbsence = 3;

}  // namespace

uint32_t mixBits(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

std::string priceText(long cents) {
  char text[32];
  std::snprintf(text, sizeof text, "¥%ld.%02ld", cents / 100, cents % 100);
  return text;
}

void moveToEpoch(ListingItem& item, const ListingView& view, int index) {
  if (view.epoch <= 0) return;
  const auto variant = static_cast<uint32_t>(view.variant);
  const auto slot = static_cast<uint32_t>(view.page * 1000 + index);
  uint32_t place = slot;
  for (unsigned char c : view.query) place = mix(place ^ c);
  // Each slot's blocks start at an epoch of its own, so that items do not
  // all leave together.
  const uint32_t offset = hashOf(variant, place, 1) % kAbsence;
  const uint32_t block = (static_cast<uint32_t>(view.epoch) + offset) / kAbsence;
  if (hashOf(variant, place, 0x10000u + block) % 8 == 0) {
    // The slot's item is away; a newcomer of this block stands there.
    item.id = std::to_string(800000000000LL + static_cast<long long>(block) * 1000000LL + slot);
    item.href = "/item.htm?id=" + item.id;
    item.title += " 新品";
    item.priceCents = item.priceCents * 9 / 10;
  }
  // Most epochs leave a price alone; some move it for that epoch only.
  switch (hashOf(variant, place ^ 0x5bd1e995u, static_cast<uint32_t>(view.epoch)) % 6) {
    case 3:
      item.priceCents = item.priceCents * 85 / 100;
      break;
    case 4:
      item.priceCents = item.priceCents * 120 / 100;
      break;
    case 5:
      item.priceCents = item.priceCents * 70 / 100;
      break;
    default:
      break;
  }
  item.price = priceText(item.priceCents);
}

}  // namespace marketsim
