// The report job: DIR/report.html from a search job's manifest and items.
// Needs no agent.
#pragma once

#include <ostream>
#include <string>

#include "controller/status/status.h"

namespace controller {

// Reads DIR/manifest.jsonl and DIR/items.jsonl and writes DIR/report.html
// (replaced in one step). Fails as kOutputError, saying what could not be
// read or written.
Status runReport(const std::string& dir, std::ostream& out);

// True when DIR holds a manifest with at least one line: a job that saved
// something to report on.
bool hasSavedPages(const std::string& dir);

}  // namespace controller
