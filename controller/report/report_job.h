// The report job: DIR/report.html from a search job's manifest and items.
// Needs no agent.
#pragma once

#include <ostream>
#include <string>

namespace controller {

// Reads DIR/manifest.jsonl and DIR/items.jsonl and writes DIR/report.html
// (replaced in one step). Returns kExitOk, or kExitOutputError after saying
// on `err` what could not be read or written.
int runReport(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace controller
