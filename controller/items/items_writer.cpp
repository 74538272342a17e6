#include "controller/items/items_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "controller/files/atomic_file.h"
#include "controller/items/items_csv.h"

namespace controller {

ItemsWriter::ItemsWriter(const ExtractionRules& rules, std::string directory, Mode mode)
    : rules_(rules),
      mode_(mode),
      jsonlPath_((std::filesystem::path(directory) / "items.jsonl").string()),
      csvPath_((std::filesystem::path(directory) / "items.csv").string()),
      plainCsvPath_((std::filesystem::path(directory) / "items-plain.csv").string()),
      extractor_(rules),
      newJsonl_(jsonlPath_) {}

bool ItemsWriter::start(std::string* error) {
  if (mode_ == Mode::kReplaceAtEnd) return newJsonl_.open(error);
  std::error_code ignored;
  std::filesystem::remove(csvPath_, ignored);
  std::filesystem::remove(plainCsvPath_, ignored);
  journal_.reset(::open(jsonlPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
  if (!journal_.valid()) {
    if (error) *error = "cannot write " + jsonlPath_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ItemsWriter::writeLines(const std::string& lines, std::string* error) {
  if (mode_ == Mode::kReplaceAtEnd) return newJsonl_.write(lines, error);
  if (!journal_.valid()) {
    if (error) *error = "cannot write " + jsonlPath_;
    return false;
  }
  const off_t before = ::lseek(journal_.get(), 0, SEEK_END);
  if (writeAll(journal_.get(), lines)) return true;
  const std::string why = std::strerror(errno);
  // What part of the page went in is cut off again.
  const bool cut = before >= 0 && ::ftruncate(journal_.get(), before) == 0;
  if (error) *error = "cannot write " + jsonlPath_ + ": " + why + (cut ? "" : " (its last line is cut short)");
  return false;
}

ItemsWriter::PageItems ItemsWriter::extractPage(int page, std::string_view html, std::string_view pageUrl) {
  PageExtraction extraction = extractor_.extract(html, pageUrl);
  PageItems found;
  PageItemCounts& counts = found.counts;
  std::string& lines = found.lines;
  counts.totalPages = extraction.totalPages;
  for (const ItemRecord& record : pageItemRecords(rules_, page, std::move(extraction.items), &seen_)) {
    (record.duplicateOfPage ? counts.duplicates : counts.newItems)++;
    lines += itemJsonLine(rules_, record);
    lines += '\n';
  }
  counts.items = counts.newItems + counts.duplicates;
  itemCount_ += counts.items;
  return found;
}

bool ItemsWriter::writePage(const PageItems& items, std::string* error) {
  // One write per page: a job stopped at any moment leaves whole lines.
  return writeLines(items.lines, error);
}

bool ItemsWriter::addPage(int page, std::string_view html, std::string_view pageUrl, PageItemCounts& counts,
                          std::string* error) {
  PageItems found = extractPage(page, html, pageUrl);
  counts = found.counts;
  return writePage(found, error);
}

bool ItemsWriter::finish(std::string* error) {
  if (mode_ == Mode::kReplaceAtEnd) {
    if (!newJsonl_.commit(error)) return false;
  } else {
    journal_.reset();
  }
  const std::vector<std::string> columns = itemColumns(rules_);
  return writeItemsCsv(jsonlPath_, columns, csvPath_, error) &&
         writeItemsCsv(jsonlPath_, columns, plainCsvPath_, error, CsvForm::kPlain);
}

}  // namespace controller
