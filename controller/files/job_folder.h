// The files a search job writes into its folder, told from everything else
// a user may keep there: the manifests, pages, extras, items files and the
// report, and the temporary files of writes a kill interrupted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "controller/status/status.h"

namespace controller {

// True for a name the controller writes: manifest.jsonl, job.json, extra.jsonl,
// page-NNN.html, extra-NNN.html, items.jsonl, items.csv, items-plain.csv,
// report.html, and ".<any of them>.part".
bool isJobFileName(std::string_view name);

// The job files in `directory`, sorted; empty when it does not exist.
std::vector<std::string> jobFiles(const std::string& directory);

// Removes the job files of `directory` and nothing else. Fails as
// kOutputError naming the first file that could not be removed.
Status removeJobFiles(const std::string& directory);

// Removes the temporary files that interrupted writes left.
void removePartialFiles(const std::string& directory);

// "page-001.html ... (12 files)" for messages.
std::string describeFiles(const std::vector<std::string>& names);

}  // namespace controller
