// Files of one JSON object per line (manifest.jsonl, items.jsonl).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller/status/status.h"

namespace controller {

// Parses one JSON text; fails (kUsage) with the parser's reason and place
// when it is not JSON (or holds a number past the double's range). The
// library's exceptions end here.
StatusOr<nlohmann::ordered_json> parseJson(std::string_view text);

// Reads every line of `path` as a JSON object; empty lines are skipped.
// Fails as kOutputError naming the file (and the line) when it cannot be
// read or a line is not a JSON object.
StatusOr<std::vector<nlohmann::ordered_json>> readJsonLines(const std::string& path);

// A member of a JSON object read without the library's exceptions: the
// fallback when the value is no object, lacks the member, or holds another
// type (a manifest line edited by hand: "page": "3", "anomaly": 5).
template <class Json>
std::string textMember(const Json& object, const char* key, std::string fallback = {}) {
  if (!object.is_object()) return fallback;
  auto member = object.find(key);
  return member != object.end() && member->is_string() ? member->template get<std::string>() : fallback;
}
template <class Json>
long long wholeMember(const Json& object, const char* key, long long fallback = 0) {
  if (!object.is_object()) return fallback;
  auto member = object.find(key);
  return member != object.end() && member->is_number_integer() ? member->template get<long long>() : fallback;
}

// One line for such a file: compact, invalid UTF-8 replaced, no line end.
std::string jsonLine(const nlohmann::ordered_json& value);

}  // namespace controller
