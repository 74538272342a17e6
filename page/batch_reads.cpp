#include "page/batch_reads.h"

#include <memory>
#include <typeinfo>

namespace page {
namespace {

// An object whose every read ends with a fixed outcome; reading it through a
// holder records that outcome for the thread.
class OutcomeObject : public host::AutomationObject {
 public:
  explicit OutcomeObject(host::AutomationError error) : error_(error) {}
  host::Result<host::Variant> read(std::string_view, std::span<const host::Variant>) override {
    if (error_ == host::AutomationError::None) return host::Variant();
    return error_;
  }
  host::AutomationError write(std::string_view, const host::Variant&) override { return error_; }
  host::Result<host::Variant> call(std::string_view, std::span<const host::Variant>) override { return error_; }
  host::Result<std::shared_ptr<host::AutomationObject>> queryInterface(std::string_view) override {
    return host::AutomationError::NotSupported;
  }
  host::Result<std::string> defaultText() override { return std::string(); }

 private:
  host::AutomationError error_;
};

}  // namespace

void recordOutcome(host::AutomationError error) {
  host::ObjectHolder(std::make_shared<OutcomeObject>(error)).readVariant("outcome");
}

std::vector<host::Result<std::string>> readTextOfEach(std::span<const host::ObjectHolder> objects,
                                                      std::string_view name) {
  std::vector<host::Result<std::string>> texts;
  texts.reserve(objects.size());
  size_t start = 0;
  while (start < objects.size()) {
    if (objects[start].isEmpty()) {
      texts.emplace_back(host::AutomationError::EmptyObject);
      ++start;
      continue;
    }
    host::AutomationObject& first = *objects[start].get();
    size_t end = start + 1;
    while (end < objects.size() && !objects[end].isEmpty() && typeid(*objects[end].get()) == typeid(first)) ++end;
    std::vector<host::Result<host::Variant>> run = first.readEach(objects.subspan(start, end - start), name);
    for (size_t i = 0; i < end - start; ++i) {
      if (i >= run.size()) {
        texts.emplace_back(host::AutomationError::NotSupported);
      } else if (!run[i].ok()) {
        texts.emplace_back(run[i].error);
      } else {
        texts.emplace_back(run[i].value.toText().value_or(std::string()));
      }
    }
    start = end;
  }
  if (!texts.empty()) recordOutcome(texts.back().error);
  return texts;
}

}  // namespace page
