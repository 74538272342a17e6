// PageStore: writes a search job's pages and their manifest into one
// directory. Pages arrive in GB18030 and are written in UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "controller/files/page_item_counts.h"
#include "controller/status/status.h"

namespace controller {

struct StoredPage {
  int page = 0;               // the page number asked for
  uint64_t bytes = 0;         // L as received (GB18030 bytes)
  std::string url;            // the task's URL, GB18030 as sent
  long long elapsedMs = 0;    // from the task's queueing to the answer
  std::string currentMark;    // what the pager showed (extras)
  std::string taskTime;       // when the task was written to the agent (UTC)
  long long taskGapMs = -1;   // since the previous page task was written; -1: none this run
  std::optional<PageItemCounts> items;  // what extraction found (pages taken)
  std::string time;           // when it arrived, as utcTimestamp() writes it; "" for now
  bool endOfListing = false;  // the listing's last page, before the number of pages asked for
};

// Every file is written under a temporary name and renamed into place, and
// its manifest line follows the rename: a file named like a page is whole,
// and every manifest line names a whole file.
class PageStore {
 public:
  // Creates `directory` (and its parents) and starts a fresh manifest.jsonl,
  // removing an extra.jsonl of an earlier run. Fails as kOutputError when
  // the directory or the manifest cannot be made; so do the others.
  Status open(const std::string& directory);

  // Goes on with the job in `directory`: keeps the first `manifestBytes` of
  // its manifest (the whole lines of the pages saved), appends after them,
  // and numbers new extras after the ones there.
  Status reopen(const std::string& directory, uint64_t manifestBytes);

  // Writes page-NNN.html and its manifest line; gives the file's path.
  // With item counts the line gains "items", "new_items", "duplicates",
  // "total_pages" when the page reports one, and "anomaly": "no items" for a
  // page that yielded none; "end_of_listing": true on the listing's last
  // page when the job asked for more.
  StatusOr<std::string> savePage(const StoredPage& page, std::string_view html);

  // Writes extra-NNN.html and a line in extra.jsonl for an answer that was
  // not the page asked for.
  StatusOr<std::string> saveExtra(const StoredPage& page, std::string_view html);

  // Keeps an answer that showed the site's verification page instead of
  // page `page.page`: the page as an extra (above), then a manifest line
  // {"page", "anomaly": "verification", "file", "file_bytes", "bytes",
  // "time", "elapsed_ms", "url"} that names it and is no page of the job.
  StatusOr<std::string> saveVerification(const StoredPage& page, std::string_view html);

 private:
  Status openManifest(const std::string& directory, std::ios::openmode mode);
  Status write(const std::string& name, const std::string& utf8);
  Status appendLine(std::ofstream& stream, const std::string& name, const std::string& line);

  std::string directory_;
  std::ofstream manifest_;
  std::ofstream extras_;
  int extraCount_ = 0;
};

// The file name of page `page`: page-001.html, page-1000.html.
std::string pageFileName(const char* prefix, int page);

// A time (now by default) as UTC ISO 8601 with milliseconds:
// 2024-05-01T08:30:00.123Z.
std::string utcTimestamp(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
// Such a text back as a time; nothing for another text.
std::optional<std::chrono::system_clock::time_point> parseUtcTimestamp(const std::string& text);

}  // namespace controller
