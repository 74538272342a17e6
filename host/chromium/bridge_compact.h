// The bridge's compact codec: batch answers (ops e, i and q) as one text of
// entries, and handle lists as text.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/automation.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// A batch answer (ops e and i) of `expected` values, in the bridge's compact
// text. Appends the decoded values to `out` in order (host requests carried
// out, long texts read); fewer than `expected` when the batch stopped early
// (the caller asks for the rest). False (out unchanged) for an answer of the
// wrong shape or length.
bool decodeBatchAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer, size_t expected,
                       std::vector<Result<Variant>>& out);

// The answer to a plan (op q) of `reads`. False (out unchanged) for an
// answer of the wrong shape.
bool decodePlanAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer,
                      std::span<const PlannedRead> reads, std::vector<PlannedAnswer>& out);

// Handles as the bridge's handle-list text: "5-9,12" (runs of consecutive
// handles as ranges).
std::string handleListText(std::span<const int64_t> handles);

}  // namespace host::chromium
