#include "controller/json_lines.h"

#include <fstream>

namespace controller {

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
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(line, nullptr, false);
    if (!value.is_object()) {
      if (error) *error = path + ": line " + std::to_string(number) + " is not a JSON object";
      return false;
    }
    lines.push_back(std::move(value));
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
