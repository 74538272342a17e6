// Reading what a job wrote into its folder, for the whole-job tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e::jobs {

// The file's bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);

// One value per line of a JSON-lines file; a line that does not parse gives
// a discarded value.
std::vector<nlohmann::json> manifestLines(const std::filesystem::path& path);

// The names in `folder`, sorted; empty when it does not exist.
std::vector<std::string> fileNames(const std::filesystem::path& folder);

}  // namespace e2e::jobs
