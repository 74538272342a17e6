// Reading one property of many objects through the automation layer's batch
// form, with the same values and the same thread outcome as reading them one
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

// Sets the thread's outcome (lastErrorText) to `error` without a call into a
// page: what a read one by one would have left after the batch.
void recordOutcome(host::AutomationError error);

}  // namespace page
