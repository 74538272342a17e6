// What a test reads back of the files a program wrote: their bytes, and
// the documents of a file of JSON lines.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// The file's bytes; "" when it cannot be read (missing, a folder, a
// process's /proc entry gone meanwhile), never an exception.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One document a line, parsed as Json (nlohmann::json, or
// nlohmann::ordered_json to keep the keys' order); a bad line throws.
template <typename Json>
std::vector<Json> readJsonLines(const std::filesystem::path& path) {
  std::vector<Json> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(Json::parse(line));
  return lines;
}

}  // namespace test_support
