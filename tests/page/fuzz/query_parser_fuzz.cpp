// libFuzzer target for the element query parser and its text helpers.
// Build and run (clang only):
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build/fuzz --target query_parser_fuzz
//   build/fuzz/tests/page/fuzz/query_parser_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "page/query_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the index argument (-4..3, mostly 0).
  int index = data[0] < 192 ? 0 : (data[0] & 7) - 4;
  std::string_view query(reinterpret_cast<const char*>(data + 1), size - 1);

  page::ParsedQuery parsed = page::parseElementQuery(query, index);
  if (index != 0 && parsed.index != index) std::abort();
  if (parsed.query.size() > query.size()) std::abort();
  if (parsed.hasAttribute &&
      base::lowerAscii(parsed.query) != parsed.attribute + "=" + base::lowerAscii(parsed.value))
    std::abort();

  size_t half = query.size() / 2;
  std::string_view text = query.substr(0, half), needle = query.substr(half);
  size_t at = page::findText(text, needle);
  if (at != std::string_view::npos && text.compare(at, needle.size(), needle) != 0) std::abort();
  page::propertyMatches(text, base::lowerAscii(needle), (data[0] & 1) != 0);
  if (page::foldFullWidth(query).size() > query.size()) std::abort();
  page::truncatedInt(page::atofLikeC(query));
  page::atoiLikeC(query);
  return 0;
}
