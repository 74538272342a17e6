#include "controller/files/page_store.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/codepage.h"
#include "base/url_form.h"
#include "controller/files/atomic_file.h"
#include "controller/files/job_folder.h"
#include "controller/files/page_item_counts.h"
#include "controller/files/json_lines.h"

namespace controller {

std::string pageFileName(const char* prefix, int page) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%03d.html", prefix, page);
  return name;
}

std::string utcTimestamp(std::chrono::system_clock::time_point now) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03ldZ", text, ms);
  return full;
}

std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(const std::string& text) {
  std::tm parts{};
  int ms = 0, length = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &ms, &length) != 7 ||
      static_cast<size_t>(length) != text.size()) {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  std::time_t seconds = timegm(&parts);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(ms);
}

Status PageStore::openManifest(const std::string& directory, std::ios::openmode mode) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec || !std::filesystem::is_directory(directory, ec)) {
    return Status::outputError("cannot create the directory " + directory + (ec ? ": " + ec.message() : ""));
  }
  directory_ = directory;
  removePartialFiles(directory);
  manifest_.open(std::filesystem::path(directory) / "manifest.jsonl", std::ios::binary | mode);
  if (!manifest_) {
    return Status::outputError("cannot write " + (std::filesystem::path(directory) / "manifest.jsonl").string());
  }
  return {};
}

Status PageStore::open(const std::string& directory) {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(directory) / "extra.jsonl", ec);
  return openManifest(directory, std::ios::trunc);
}

Status PageStore::reopen(const std::string& directory, uint64_t manifestBytes) {
  const std::filesystem::path manifest = std::filesystem::path(directory) / "manifest.jsonl";
  std::error_code ec;
  std::filesystem::resize_file(manifest, manifestBytes, ec);
  if (ec) return Status::outputError("cannot write " + manifest.string() + ": " + ec.message());
  for (const std::string& name : jobFiles(directory)) {
    if (name.rfind("extra-", 0) == 0) extraCount_ = std::max(extraCount_, std::atoi(name.c_str() + 6));
  }
  return openManifest(directory, std::ios::app);
}

Status PageStore::write(const std::string& name, const std::string& utf8) {
  return writeFileAtomically(std::filesystem::path(directory_) / name, utf8);
}

Status PageStore::appendLine(std::ofstream& stream, const std::string& name, const std::string& line) {
  if (!stream.is_open()) stream.open(std::filesystem::path(directory_) / name, std::ios::binary | std::ios::app);
  stream << line << '\n';
  stream.flush();
  if (!stream) return Status::outputError("cannot write " + (std::filesystem::path(directory_) / name).string());
  return {};
}

StatusOr<std::string> PageStore::savePage(const StoredPage& page, std::string_view html) {
  std::string name = pageFileName("page", page.page);
  std::string utf8 = base::ansiToUtf8(html);
  if (Status written = write(name, utf8); !written.ok()) return written;
  nlohmann::ordered_json line = {{"page", page.page},
                         {"bytes", page.bytes},
                         {"file", name},
                         {"file_bytes", utf8.size()},
                         {"time", page.time.empty() ? utcTimestamp() : page.time},
                         {"elapsed_ms", page.elapsedMs},
                         {"task_time", page.taskTime},
                         {"task_gap_ms", page.taskGapMs < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(page.taskGapMs)},
                         {"url", base::browserFormUrl(base::ansiToUtf8(page.url))}};
  if (page.endOfListing) line["end_of_listing"] = true;
  if (page.items) setItemCounts(line, *page.items);
  if (Status appended = appendLine(manifest_, "manifest.jsonl", jsonLine(line)); !appended.ok()) return appended;
  return (std::filesystem::path(directory_) / name).string();
}

StatusOr<std::string> PageStore::saveVerification(const StoredPage& page, std::string_view html) {
  StatusOr<std::string> saved = saveExtra(page, html);
  if (!saved.ok()) return saved;
  const std::string& extra = *saved;
  std::error_code ec;
  const auto fileBytes = std::filesystem::file_size(extra, ec);
  nlohmann::ordered_json line = {{"page", page.page},
                                 {"anomaly", kVerificationAnomaly},
                                 {"file", std::filesystem::path(extra).filename().string()},
                                 {"file_bytes", ec ? 0 : fileBytes},
                                 {"bytes", page.bytes},
                                 {"time", utcTimestamp()},
                                 {"elapsed_ms", page.elapsedMs},
                                 {"url", base::browserFormUrl(base::ansiToUtf8(page.url))}};
  if (Status appended = appendLine(manifest_, "manifest.jsonl", jsonLine(line)); !appended.ok()) return appended;
  return saved;
}

StatusOr<std::string> PageStore::saveExtra(const StoredPage& page, std::string_view html) {
  std::string name = pageFileName("extra", ++extraCount_);
  std::string utf8 = base::ansiToUtf8(html);
  if (Status written = write(name, utf8); !written.ok()) return written;
  nlohmann::ordered_json line = {{"asked", page.page},
                         {"current", base::ansiToUtf8(page.currentMark)},
                         {"bytes", page.bytes},
                         {"file", name},
                         {"file_bytes", utf8.size()},
                         {"time", utcTimestamp()},
                         {"elapsed_ms", page.elapsedMs}};
  if (Status appended = appendLine(extras_, "extra.jsonl", jsonLine(line)); !appended.ok()) return appended;
  return (std::filesystem::path(directory_) / name).string();
}

}  // namespace controller
