// Reads through the automation layer's batch forms: one property of many
// objects, and planned reads (the document walk's first reads in one round
// trip), with the same values and the same thread outcome as reading them one
// by one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/automation.h"

namespace page {

// Property `name` of each object as text, converted as propertyText converts
// (a failed read gives ""), with the outcome of each read. Each run of objects
// of one implementation goes through that implementation's readEach. Leaves
// the thread's outcome as the last read left it.
std::vector<host::Result<std::string>> readTextOfEach(std::span<const host::ObjectHolder> objects,
                                                      std::string_view name);
// The same for a caller that only tests the texts: with a non-empty test
// value a text that fails `test` may come back as "" (readEachTested).
std::vector<host::Result<std::string>> readTextOfEach(std::span<const host::ObjectHolder> objects,
                                                      std::string_view name, const host::TextTest& test);

// A holder of `root` whose planned reads are answered from one readPlan
// batch: each read whose name and arguments match a planned read of the same
// object (`root`, or an object a planned read gave) takes that read's answer,
// once; the objects such reads give answer their own planned reads the same
// way; items(n) takes a planned items read that gave exactly n items. Every
// other operation, and a read that was not made, goes to the object itself.
// So code run on the holder sees exactly what it would see without the plan,
// in fewer round trips. The objects of planned items are the objects
// themselves, not wrapped. An empty `root` is given back as it is; so is
// `root` when the page did not answer the plan, that outcome recorded (else
// the outcome is a success).
host::ObjectHolder withPlannedReads(const host::ObjectHolder& root, std::span<const host::PlannedRead> reads);

// Plans of the document walk (frame_documents.cpp), for withPlannedReads on
// a document. Both append to `plan`, taking its reads' places into account.
//
// listFrames' reads: "frames" and its "length".
std::vector<host::PlannedRead> framesPlan(std::vector<host::PlannedRead> plan = {});
// A read of one property of the first items, planned along with the items
// (a scan's first batch in the round trip that lists the candidates); it may
// end after `stopAfter` reads that may pass the test (0: at `limit`).
struct EachItemRead {
  std::string name;
  size_t limit = 0;
  host::TextTest test;
  size_t stopAfter = 0;
};

// appendDocumentElements' reads before it walks the frames: "all", its "tags"
// for the tag (not for "" and "*"), the collection's "length" and, with
// `withItems`, its items (and, with `each`, that read of them); then
// framesPlan.
std::vector<host::PlannedRead> documentElementsPlan(std::string_view tag, bool withItems,
                                                    std::vector<host::PlannedRead> plan = {},
                                                    const EachItemRead* each = nullptr);

// The texts that the EachItemRead of a plan on `planned` (a holder
// withPlannedReads gave) gave, converted as readTextOfEach converts and with
// the outcome of each; empty when it was not made. Taken once.
std::vector<host::Result<std::string>> takeEachItemTexts(const host::ObjectHolder& planned);

// Sets the thread's outcome (lastErrorText) to `error` without a call into a
// page: what a read one by one would have left after the batch.
void recordOutcome(host::AutomationError error);

// Whether an outcome means the page did not answer at all: it was too busy to
// answer in time (Timeout) or its browser went away. Such a read says
// nothing about the page's content.
bool isUnanswered(host::AutomationError error);
// The same for the thread's last outcome.
bool pageCouldNotAnswer();

}  // namespace page
