// The extract job: the items of a search job's saved pages, extracted again
// (after the rules were fixed). Needs no agent.
#pragma once

#include <ostream>
#include <string>

#include "controller/items/extraction_rules.h"
#include "controller/status/status.h"

namespace controller {

// Reads DIR/manifest.jsonl and each page it lists, in its order, and
// replaces DIR/items.jsonl, DIR/items.csv and the item counts of
// DIR/manifest.jsonl, each in one step once every page was read. Warns of
// each page without items on `err`. Fails as kNoItems (a page yielded
// none), or kOutputError (DIR or a page could not be read, or the files
// written; then the files of before are left as they were).
Status runExtract(const std::string& dir, const ExtractionRules& rules, std::ostream& out, std::ostream& err);

}  // namespace controller
