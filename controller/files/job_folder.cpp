#include "controller/files/job_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace controller {
namespace {

constexpr std::string_view kPartSuffix = ".part";

// "<prefix>-<three or more digits>.html"
bool isNumberedPage(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size() + 1 + 3 + 5 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '-' || name.substr(name.size() - 5) != ".html") {
    return false;
  }
  std::string_view digits = name.substr(prefix.size() + 1, name.size() - prefix.size() - 1 - 5);
  return digits.size() >= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isFinalName(std::string_view name) {
  return name == "manifest.jsonl" || name == "job.json" || name == "extra.jsonl" || name == "items.jsonl" || name == "items.csv" ||
         name == "items-plain.csv" ||
         name == "report.html" || isNumberedPage(name, "page") || isNumberedPage(name, "extra");
}

bool isPartialName(std::string_view name) {
  return name.size() > 1 + kPartSuffix.size() && name[0] == '.' &&
         name.substr(name.size() - kPartSuffix.size()) == kPartSuffix &&
         isFinalName(name.substr(1, name.size() - 1 - kPartSuffix.size()));
}

}  // namespace

bool isJobFileName(std::string_view name) { return isFinalName(name) || isPartialName(name); }

std::vector<std::string> jobFiles(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  // Stepped with an error code: a folder that fails half-way ends the list
  // instead of throwing.
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code kind;
    if (isJobFileName(name) && !it->is_directory(kind)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

Status removeJobFiles(const std::string& directory) {
  for (const std::string& name : jobFiles(directory)) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(directory) / name, ec);
    if (ec) {
      return Status::outputError("cannot remove " + (std::filesystem::path(directory) / name).string() + ": " +
                                 ec.message());
    }
  }
  return {};
}

void removePartialFiles(const std::string& directory) {
  for (const std::string& name : jobFiles(directory)) {
    if (!isPartialName(name)) continue;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(directory) / name, ignored);
  }
}

std::string describeFiles(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size() && i < 3; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() > 3) text += ", ...";
  return text + " (" + std::to_string(names.size()) + (names.size() == 1 ? " file)" : " files)");
}

}  // namespace controller
