#include "controller/files/json_lines.h"

#include <fstream>

namespace controller {

StatusOr<nlohmann::ordered_json> parseJson(std::string_view text) {
  // The parser throws, even when asked not to, for a number it cannot hold
  // ("1e999"); the exception stays in here.
  try {
    return nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const nlohmann::ordered_json::exception& e) {
    std::string what = e.what();
    size_t close = what.find("] ");
    return Status::usage(close == std::string::npos ? what : what.substr(close + 2));
  }
}

StatusOr<std::vector<nlohmann::ordered_json>> readJsonLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::outputError("cannot read " + path);
  std::vector<nlohmann::ordered_json> lines;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line == "\r") continue;
    StatusOr<nlohmann::ordered_json> value = parseJson(line);
    if (!value.ok() || !value->is_object()) {
      return Status::outputError(path + ": line " + std::to_string(number) + " is not a JSON object");
    }
    lines.push_back(*std::move(value));
  }
  if (in.bad()) return Status::outputError("cannot read " + path);
  return lines;
}

std::string jsonLine(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace controller
