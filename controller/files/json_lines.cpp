#include "controller/files/json_lines.h"

#include <fstream>

namespace controller {

std::optional<nlohmann::ordered_json> parseJson(std::string_view text, std::string* error) {
  // The parser throws, even when asked not to, for a number it cannot hold
  // ("1e999"); the exception stays in here.
  try {
    return nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const nlohmann::ordered_json::exception& e) {
    if (error) {
      std::string what = e.what();
      size_t close = what.find("] ");
      *error = close == std::string::npos ? what : what.substr(close + 2);
    }
    return std::nullopt;
  }
}

bool readJsonLines(const std::string& path, std::vector<nlohmann::ordered_json>& lines, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  lines.clear();
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line == "\r") continue;
    std::optional<nlohmann::ordered_json> value = parseJson(line);
    if (!value || !value->is_object()) {
      if (error) *error = path + ": line " + std::to_string(number) + " is not a JSON object";
      return false;
    }
    lines.push_back(*std::move(value));
  }
  if (in.bad()) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  return true;
}

std::string jsonLine(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace controller
