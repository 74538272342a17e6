// Files of one JSON object per line (manifest.jsonl, items.jsonl).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace controller {

// Parses one JSON text; nothing, with the parser's reason and place in
// `error`, when it is not JSON (or holds a number past the double's range).
std::optional<nlohmann::ordered_json> parseJson(std::string_view text, std::string* error = nullptr);

// Reads every line of `path` as a JSON object; empty lines are skipped.
// False with `error` naming the file (and the line) when it cannot be read
// or a line is not a JSON object.
bool readJsonLines(const std::string& path, std::vector<nlohmann::ordered_json>& lines, std::string* error);

// One line for such a file: compact, invalid UTF-8 replaced, no line end.
std::string jsonLine(const nlohmann::ordered_json& value);

}  // namespace controller
