// Files of one JSON object per line (manifest.jsonl, items.jsonl).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace controller {

// Reads every line of `path` as a JSON object; empty lines are skipped.
// False with `error` naming the file (and the line) when it cannot be read
// or a line is not a JSON object.
bool readJsonLines(const std::string& path, std::vector<nlohmann::ordered_json>& lines, std::string* error);

// One line for such a file: compact, invalid UTF-8 replaced, no line end.
std::string jsonLine(const nlohmann::ordered_json& value);

}  // namespace controller
