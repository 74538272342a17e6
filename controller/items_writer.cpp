/*
 * Extracts items page by page into items.jsonl and at the end derives items.csv from that file.
 * The order is start(), addPage() for each page, then finish(). With kReplaceAtEnd lines go
 * through newJsonl_ until its commit; otherwise journal_ writes straight into items.jsonl. seen_
 * and itemCount_ carry over from page to page, so duplicates are found across pages as well as
 * within one.
 */
#include "controller/items_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "controller/atomic_file.h"
#include "controller/items_csv.h"

namespace controller {

// extractor_ keeps a reference to `rules`, which must outlive the writer.
ItemsWriter::ItemsWriter(const ExtractionRules& rules, std::string directory, Mode mode)
    : rules_(rules),
      mode_(mode),
      jsonlPath_((std::filesystem::path(directory) / "items.jsonl").string()),
      csvPath_((std::filesystem::path(directory) / "items.csv").string()),
      extractor_(rules),
      newJsonl_(jsonlPath_) {}

bool ItemsWriter::start(std::string* error) {
  if (mode_ == Mode::kReplaceAtEnd) return newJsonl_.open(error);
  std::error_code ignored;
  // items.jsonl is emptied next, so a table from an earlier run would no longer match it.
  std::filesystem::remove(csvPath_, ignored);
  journal_.reset(::open(jsonlPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
  if (!journal_.valid()) {
    if (error) *error = "cannot write " + jsonlPath_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool ItemsWriter::writeLines(const std::string& lines, std::string* error) {
  if (mode_ == Mode::kReplaceAtEnd) return newJsonl_.write(lines, error);
  if (journal_.valid() && writeAll(journal_.get(), lines)) return true;
  if (error) *error = "cannot write " + jsonlPath_ + (journal_.valid() ? std::string(": ") + std::strerror(errno) : "");
  return false;
}

bool ItemsWriter::addPage(int page, std::string_view html, std::string_view pageUrl, PageItemCounts& counts,
                          std::string* error) {
  PageExtraction extraction = extractor_.extract(html, pageUrl);
  counts = PageItemCounts();
  counts.totalPages = extraction.totalPages;
  std::string lines;
  int position = 0;
  for (ExtractedItem& item : extraction.items) {
    ItemRecord record;
    record.page = page;
    record.position = ++position;
    // The id must be read before the item is moved into the record below. A negative idField turns
    // duplicate detection off.
    if (rules_.idField >= 0) record.duplicateOfPage = seen_.see(item.values[static_cast<size_t>(rules_.idField)], page);
    record.item = std::move(item);
    (record.duplicateOfPage ? counts.duplicates : counts.newItems)++;
    lines += itemJsonLine(rules_, record);
    lines += '\n';
  }
  // Duplicates are counted too: 10 items with 3 seen before give items 10, duplicates 3, newItems
  // 7.
  counts.items = position;
  itemCount_ += position;
  // One write per page: a job stopped at any moment leaves whole lines.
  return writeLines(lines, error);
}

bool ItemsWriter::finish(std::string* error) {
  if (mode_ == Mode::kReplaceAtEnd) {
    // The table is read from jsonlPath_, so the commit has to come first; if it fails, items.csv
    // is not touched.
    if (!newJsonl_.commit(error)) return false;
  } else {
    journal_.reset();
  }
  return writeItemsCsv(jsonlPath_, itemColumns(rules_), csvPath_, error);
}

}  // namespace controller
