#include "controller/files/job_record.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "controller/files/atomic_file.h"
#include "controller/files/json_lines.h"

namespace controller {

Status writeJobRecord(const std::string& directory, const JobRecord& record) {
  nlohmann::ordered_json json = {{"pages_asked", record.pagesAsked}, {"url", record.url}};
  if (record.ended) {
    json["complete"] = record.complete;
    json["ended"] = record.reason;
  } else {
    json["complete"] = nullptr;
    json["ended"] = nullptr;
  }
  return writeFileAtomically(std::filesystem::path(directory) / "job.json", jsonLine(json) + "\n");
}

std::optional<JobRecord> readJobRecord(const std::string& directory) {
  std::ifstream in(std::filesystem::path(directory) / "job.json", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const StatusOr<nlohmann::ordered_json> json = parseJson(text);
  if (!json.ok() || !json->is_object()) return std::nullopt;
  JobRecord record;
  record.pagesAsked = static_cast<int>(wholeMember(*json, "pages_asked"));
  if (record.pagesAsked < 1) return std::nullopt;
  record.url = textMember(*json, "url");
  auto ended = json->find("ended");
  record.ended = ended != json->end() && ended->is_string();
  if (record.ended) record.reason = ended->get<std::string>();
  auto complete = json->find("complete");
  record.complete = complete != json->end() && *complete == true;
  return record;
}

}  // namespace controller
