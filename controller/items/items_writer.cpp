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

Status ItemsWriter::start() {
  if (mode_ == Mode::kReplaceAtEnd) return newJsonl_.open();
  std::error_code ignored;
  std::filesystem::remove(csvPath_, ignored);
  std::filesystem::remove(plainCsvPath_, ignored);
  journal_.reset(::open(jsonlPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
  if (!journal_.valid()) return Status::outputError("cannot write " + jsonlPath_ + ": " + std::strerror(errno));
  return {};
}

Status ItemsWriter::writeLines(const std::string& lines) {
  if (mode_ == Mode::kReplaceAtEnd) return newJsonl_.write(lines);
  if (!journal_.valid()) return Status::outputError("cannot write " + jsonlPath_);
  const off_t before = ::lseek(journal_.get(), 0, SEEK_END);
  if (writeAll(journal_.get(), lines)) return {};
  const std::string why = std::strerror(errno);
  // What part of the page went in is cut off again.
  const bool cut = before >= 0 && ::ftruncate(journal_.get(), before) == 0;
  return Status::outputError("cannot write " + jsonlPath_ + ": " + why + (cut ? "" : " (its last line is cut short)"));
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

Status ItemsWriter::writePage(const PageItems& items) {
  // One write per page: a job stopped at any moment leaves whole lines.
  return writeLines(items.lines);
}

StatusOr<PageItemCounts> ItemsWriter::addPage(int page, std::string_view html, std::string_view pageUrl) {
  PageItems found = extractPage(page, html, pageUrl);
  if (Status written = writePage(found); !written.ok()) return written;
  return found.counts;
}

Status ItemsWriter::finish() {
  if (mode_ == Mode::kReplaceAtEnd) {
    if (Status committed = newJsonl_.commit(); !committed.ok()) return committed;
  } else {
    journal_.reset();
  }
  const std::vector<std::string> columns = itemColumns(rules_);
  if (Status spreadsheet = writeItemsCsv(jsonlPath_, columns, csvPath_); !spreadsheet.ok()) return spreadsheet;
  return writeItemsCsv(jsonlPath_, columns, plainCsvPath_, CsvForm::kPlain);
}

}  // namespace controller
