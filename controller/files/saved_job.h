// What an earlier search job left in its folder, read back from its
// manifest so that `search --resume` can go on where it stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/status/status.h"

namespace controller {

struct SavedPage {
  int page = 0;
  std::string file;  // name in the folder
  std::string url;   // the task's URL, UTF-8 in its browser form (base/url_form.h)
  bool endOfListing = false;  // the listing ended with this page
};

struct SavedJob {
  std::vector<SavedPage> pages;  // pages 1..k, in order
  uint64_t manifestBytes = 0;    // length of the whole lines read
  bool droppedPartialLine = false;  // a last line cut short (a kill while it was written)
};

// Reads DIR/manifest.jsonl. Every line must name the next page in order and
// a file of the size it records, but for the lines of verification pages,
// which are kept and skipped; a last line cut short is left out. Fails
// (kUsage) saying what does not fit.
StatusOr<SavedJob> readSavedJob(const std::string& directory);

}  // namespace controller
