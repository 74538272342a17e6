#include "controller/files/saved_job.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/url_form.h"
#include "controller/files/json_lines.h"
#include "controller/files/page_item_counts.h"

namespace controller {

StatusOr<SavedJob> readSavedJob(const std::string& directory) {
  const std::filesystem::path manifest = std::filesystem::path(directory) / "manifest.jsonl";
  auto fail = [&](size_t line, const std::string& why) {
    return Status::usage(manifest.string() + (line ? " line " + std::to_string(line) : "") + ": " + why);
  };
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return fail(0, "cannot be read");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  SavedJob job;
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    ++number;
    const size_t end = text.find('\n', start);
    const bool whole = end != std::string::npos;
    const std::string line = text.substr(start, whole ? end - start : std::string::npos);
    if (!whole) {  // every line is written with its end: this one was cut short
      job.droppedPartialLine = true;
      break;
    }
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_object() && textMember(value, "anomaly") == kVerificationAnomaly) {
      // A verification page met on the way: kept, but no page of the job.
      start = end + 1;
      job.manifestBytes = start;
      continue;
    }
    if (!value.is_object() || !value["page"].is_number_integer() || !value["file"].is_string() ||
        !value["url"].is_string() || !value["file_bytes"].is_number_unsigned()) {
      return fail(number, "not a manifest line of this program");
    }
    // Older manifests may hold an address with raw UTF-8: read in one form.
    SavedPage page{value["page"].get<int>(), value["file"].get<std::string>(),
                   base::browserFormUrl(value["url"].get<std::string>()), value["end_of_listing"] == true};
    if (page.page != static_cast<int>(job.pages.size()) + 1) {
      return fail(number, "names page " + std::to_string(page.page) + " where page " +
                              std::to_string(job.pages.size() + 1) + " was due");
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(directory) / page.file, ec);
    if (ec) return fail(number, page.file + " is missing");
    if (size != value["file_bytes"].get<uint64_t>()) {
      return fail(number, page.file + " holds " + std::to_string(size) + " bytes, not the " +
                              std::to_string(value["file_bytes"].get<uint64_t>()) + " recorded");
    }
    job.pages.push_back(std::move(page));
    start = end + 1;
    job.manifestBytes = start;
  }
  return job;
}

}  // namespace controller
