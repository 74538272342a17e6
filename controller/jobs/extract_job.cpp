#include "controller/jobs/extract_job.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/url_form.h"
#include "controller/items/items_writer.h"
#include "controller/files/json_lines.h"
#include "controller/files/page_item_counts.h"
#include "controller/files/atomic_file.h"
#include "controller/files/folder_lock.h"

namespace controller {
namespace {

bool readText(const std::filesystem::path& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

Status runExtract(const std::string& dir, const ExtractionRules& rules, std::ostream& out, std::ostream& err) {
  const std::filesystem::path folder(dir);
  // A folder that cannot be opened is told by the manifest's read below.
  StatusOr<FolderLock> lock = FolderLock::take(dir);
  if (!lock.ok() && lock.status().kind() == StatusKind::kUsage) return lock.status();
  const std::string manifestPath = (folder / "manifest.jsonl").string();
  StatusOr<std::vector<nlohmann::ordered_json>> read = readJsonLines(manifestPath);
  if (!read.ok()) {
    std::error_code ec;
    const bool there = std::filesystem::exists(manifestPath, ec);
    return Status(read.status().kind(), read.status().message() + (there ? "" : " (not the folder of a search job?)"));
  }
  std::vector<nlohmann::ordered_json>& manifest = *read;
  ItemsWriter items(rules, dir, ItemsWriter::Mode::kReplaceAtEnd);
  if (Status started = items.start(); !started.ok()) return started;
  int pagesWithoutItems = 0, pages = 0;
  for (size_t i = 0; i < manifest.size(); ++i) {
    nlohmann::ordered_json& line = manifest[i];
    if (textMember(line, "anomaly") == kVerificationAnomaly) continue;  // no page: kept as it is
    const int page = static_cast<int>(wholeMember(line, "page"));
    ++pages;
    const std::string file = textMember(line, "file");
    std::string html;
    if (page <= 0 || file.empty() || file.find('/') != std::string::npos) {
      return Status::outputError(manifestPath + ": line " + std::to_string(i + 1) +
                                 " names no page and file; nothing was replaced");
    }
    if (!readText(folder / file, html)) {
      return Status::outputError("page " + std::to_string(page) + ": cannot read " + (folder / file).string() +
                                 "; nothing was replaced");
    }
    // An older manifest may hold the address with raw UTF-8: it is read, and
    // written back, in the one form new lines have.
    const std::string url = base::browserFormUrl(textMember(line, "url"));
    if (line.contains("url") && line["url"].is_string()) line["url"] = url;
    StatusOr<PageItemCounts> added = items.addPage(page, html, url);
    if (!added.ok()) return added.status();
    const PageItemCounts& counts = *added;
    setItemCounts(line, counts);
    if (counts.items == 0) {
      ++pagesWithoutItems;
      err << "warning: page " << page << ": no items found with the rules in " << rules.source << "\n";
    }
  }
  std::string manifestText;
  for (const nlohmann::ordered_json& line : manifest) manifestText += jsonLine(line) + "\n";
  if (Status finished = items.finish(); !finished.ok()) return finished;
  if (Status written = writeFileAtomically(manifestPath, manifestText); !written.ok()) return written;
  out << "extracted " << items.itemCount() << " item(s) from " << pages << " page(s) with the rules in "
      << rules.source << " -> " << items.jsonlPath() << ", " << items.csvPath() << "\n";
  // Each page without items was told as it came.
  if (pagesWithoutItems > 0) return {StatusKind::kNoItems, ""};
  return {};
}

}  // namespace controller
