// ItemsWriter: turns each saved page of a job into items and writes them
// into the job's folder: items.jsonl, one line per item as each page is
// added, and items.csv and items-plain.csv, written whole from items.jsonl
// by finish().
#pragma once

#include <string>
#include <string_view>

#include "controller/items/extraction_rules.h"
#include "controller/items/item_extractor.h"
#include "controller/items/item_record.h"
#include "controller/files/page_item_counts.h"
#include "controller/files/atomic_file.h"

namespace controller {

class ItemsWriter {
 public:
  enum class Mode {
    kAsPagesArrive,  // a job: items.jsonl grows page by page, so an interrupted job keeps what it had
    kReplaceAtEnd,   // extraction again: both files are replaced in one step by finish()
  };

  // `rules` must outlive the writer.
  ItemsWriter(const ExtractionRules& rules, std::string directory, Mode mode);

  // Starts a fresh items.jsonl (kAsPagesArrive: in place, removing an
  // items.csv and items-plain.csv of an earlier run; kReplaceAtEnd: under a
  // temporary name).
  Status start();

  // The items of one page, found and not yet written.
  struct PageItems {
    std::string lines;  // items.jsonl lines
    PageItemCounts counts;
  };

  // Extracts the items of page `page` (UTF-8 HTML, read from `pageUrl`); its
  // ids count as seen from now on.
  PageItems extractPage(int page, std::string_view html, std::string_view pageUrl);
  // Writes them in one write; one that fails part-way is cut off again, so
  // that items.jsonl holds whole lines only. Fails as kOutputError when
  // they cannot be written; so do the others.
  Status writePage(const PageItems& items);
  // Both steps at once, for pages already saved; gives the page's counts.
  StatusOr<PageItemCounts> addPage(int page, std::string_view html, std::string_view pageUrl);

  // Writes items.csv and items-plain.csv (and puts items.jsonl in place for kReplaceAtEnd).
  Status finish();

  const std::string& jsonlPath() const { return jsonlPath_; }
  const std::string& csvPath() const { return csvPath_; }
  int itemCount() const { return itemCount_; }

 private:
  Status writeLines(const std::string& lines);

  const ExtractionRules& rules_;
  Mode mode_;
  std::string jsonlPath_;
  std::string csvPath_;
  std::string plainCsvPath_;
  ItemExtractor extractor_;
  FirstSeenIds seen_;
  AtomicFile newJsonl_;  // kReplaceAtEnd: items.jsonl until finish()
  base::UniqueFd journal_;  // kAsPagesArrive
  int itemCount_ = 0;
};

}  // namespace controller
