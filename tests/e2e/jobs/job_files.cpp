/*
 * Reads a job's folder back for checks, turning unreadable files, bad lines and missing folders
 * into values instead of exceptions.
 */
#include "tests/e2e/jobs/job_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace e2e::jobs {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<nlohmann::json> manifestLines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(fileText(path));
  // The false turns off parse exceptions; a bad line still takes its place, so indexes match line
  // numbers.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
  return lines;
}

std::vector<std::string> fileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e::jobs
