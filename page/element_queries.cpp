// Element queries: findElement and its two caches, the named-item lookup, the
// candidate lists and the direct lookups of the document object model.
#include "page/page_driver.h"

#include <algorithm>

#include "base/ascii.h"
#include "page/batch_reads.h"
#include "page/query_text.h"

namespace page {
namespace {

// The scan reads one property of many candidates: first in the round trip
// that lists them, as far as the page gets in its time and until as many
// reads may match as the match index needs; the rest in batches that grow
// from kFirstBatch to at most kLargestBatch (the page may answer a batch in
// several calls, each inside the deadline). Reads have no effect on the
// page, so reading ahead of the match changes no result.
constexpr size_t kFirstBatch = 1024;
constexpr size_t kBatchGrowth = 4;
constexpr size_t kLargestBatch = 16384;
constexpr size_t kEveryCandidate = 2147483647;

std::string tagOrAll(std::optional<std::string_view> tag) {
  return !tag || tag->empty() ? std::string("*") : std::string(*tag);
}

void appendItems(const host::ObjectHolder& collection, int count, ObjectList& list) {
  if (count <= 0 || collection.isEmpty()) return;
  std::vector<host::ObjectHolder> items = collection.get()->items(count);
  list.insert(list.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

}  // namespace

bool PageDriver::queryElement(std::string_view query, host::ObjectHolder& out, std::optional<std::string_view> tag,
                              std::optional<int> index) {
  return findElement(query, out, tag, index);
}

bool PageDriver::findElement(std::string_view query, host::ObjectHolder& out, std::optional<std::string_view> tag,
                             std::optional<int> index) {
  std::string tagText = tagOrAll(tag);
  ensureDocument();
  ParsedQuery parsed = parseElementQuery(query, index.value_or(0));
  ObjectList candidates;
  if (parsed.hasAttribute) {
    if (parsed.attribute == "id" || parsed.attribute == "name") {
      out = findNamedItem(parsed.value, tagText, parsed.index);
      if (!out.isEmpty()) return true;
    }
    // The scan's first batch is read in the round trip that lists the
    // candidates, when they are listed afresh.
    EachItemRead firstBatch{parsed.property, kEveryCandidate, {base::lowerAscii(parsed.value), parsed.containment},
                            static_cast<size_t>(std::max(parsed.index, 0)) + 1};
    std::vector<host::Result<std::string>> firstTexts;
    if (!collectCandidates(tagText, candidates, &firstBatch, &firstTexts)) return false;
    return scanCandidates(candidates, parsed.property, firstBatch.test.value, parsed.containment, parsed.index, out,
                          std::move(firstTexts));
  }
  // A tag name (or "*", "", "0", a fraction below 1) lists that tag and takes
  // the match index as position; a number is a position among the candidates
  // of the tag argument.
  bool isTag = parsed.position == 0;
  double position = isTag ? parsed.index : parsed.position;
  if (!collectCandidates(isTag ? std::string_view(parsed.query) : std::string_view(tagText), candidates)) return false;
  if (!(position >= 0 && position < static_cast<double>(candidates.size()))) return false;
  out = candidates[static_cast<size_t>(position)];
  return true;
}

bool PageDriver::scanCandidates(const ObjectList& candidates, std::string_view property, std::string_view value,
                                bool containment, int index, host::ObjectHolder& out,
                                std::vector<host::Result<std::string>> firstTexts) {
  int wanted = std::max(index, 0);
  int matches = 0;
  // Only the outcome of the test matters here, so the texts that fail it may
  // stay in the page.
  const host::TextTest test{std::string(value), containment};
  if (firstTexts.size() > candidates.size()) firstTexts.clear();
  size_t next = 0;
  size_t batch = kFirstBatch;
  while (next < candidates.size()) {
    std::span<const host::ObjectHolder> slice;
    std::vector<host::Result<std::string>> texts;
    if (next == 0 && !firstTexts.empty()) {
      // Read along with the list; the batches go on from where they end.
      texts = std::move(firstTexts);
      slice = std::span<const host::ObjectHolder>(candidates.data(), texts.size());
      recordOutcome(texts.back().error);  // as the batch read would leave it
    } else {
      slice = std::span<const host::ObjectHolder>(candidates.data() + next,
                                                  std::min(batch, candidates.size() - next));
      batch = std::min(batch * kBatchGrowth, kLargestBatch);
      texts = readTextOfEach(slice, property, test);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      if (isUnanswered(texts[i].error)) {
        // Not read is not "does not match": the page is not readable yet.
        recordOutcome(texts[i].error);
        return false;
      }
      if (!propertyMatches(texts[i].value, value, containment) || matches++ != wanted) continue;
      out = slice[i];
      // The reads after the match were read ahead; the outcome is the match's.
      recordOutcome(texts[i].error);
      return true;
    }
    next += slice.size();
  }
  return false;
}

host::ObjectHolder PageDriver::findNamedItem(std::string_view value, std::string_view tag, int index) {
  if (tag != collectionCacheTag_) fillCollectionCache(tag);
  host::ObjectHolder result;
  for (const host::ObjectHolder& collection : collectionCache_) {
    host::ObjectHolder answer = collection.invokeObject("namedItem", {value});
    if (tag == "select") {
      // A select's "item" gives one of its options, so its answer stands as
      // it is; every document is asked and the last answer stands.
      result = std::move(answer);
      continue;
    }
    if (answer.isEmpty()) continue;
    // One element is the answer itself: a select (or a form) answers "item"
    // too, with one of its options. Only a collection of several is narrowed.
    if (answer.readVariant("nodeType").toNumber() == 1.0) return answer;
    host::ObjectHolder item = answer.invokeObject("item", {static_cast<int32_t>(index)});
    return item.isEmpty() ? answer : item;
  }
  return result;
}

void PageDriver::fillCollectionCache(std::string_view tag) {
  ObjectList documents;
  collectDocuments(documents);
  ObjectList collections;
  bool answered = true;
  for (const host::ObjectHolder& document : documents) {
    collections.push_back(document.readObject("all").readObject("tags", host::Variant(tag)));
    // Every document the page answers for has its collections.
    if (collections.back().isEmpty() && !document.isEmpty()) answered = false;
  }
  // Collections a busy page did not give serve this lookup only.
  collectionCacheTag_ = answered ? std::string(tag) : std::string();
  collectionCache_ = std::move(collections);
}

int PageDriver::collectElements(std::optional<std::string_view> tag, ObjectList& list) {
  collectCandidates(tag, list);
  return static_cast<int>(list.size());
}

bool PageDriver::collectCandidates(std::optional<std::string_view> tag, ObjectList& list, const EachItemRead* each,
                                   std::vector<host::Result<std::string>>* eachTexts) {
  ensureDocument();
  list.clear();
  std::string tagText = tagOrAll(tag);
  if (tagText == elementCacheTag_) {
    list = elementCache_;
    return true;
  }
  elementCacheTag_.clear();
  elementCache_.clear();
  // collectDocuments, with the reads of the bound document's frames and the
  // first reads of its elements in one round trip. The bound document heads
  // the document list.
  ensureDocument();
  ObjectList documents{document_};
  host::ObjectHolder bound = withPlannedReads(document_, documentElementsPlan(tagText, true, framesPlan(), each));
  bool answered = !pageCouldNotAnswer();
  if (answered) collectFrameDocuments(bound, documents);
  if (pageCouldNotAnswer()) answered = false;
  for (size_t i = 0; answered && i < documents.size(); ++i)
    appendDocumentElements(i == 0 ? bound : documents[i], tagText, &list, &answered);
  if (!answered) {
    // A list the page was too busy to give whole is no candidate list to
    // keep: the next lookup reads it again. The outcome says why.
    if (!pageCouldNotAnswer()) recordOutcome(host::AutomationError::kTimeout);
    return false;
  }
  elementCacheTag_ = tagText;
  elementCache_ = list;
  if (eachTexts) *eachTexts = takeEachItemTexts(bound);
  return true;
}

host::ObjectHolder PageDriver::elementById(const host::ObjectHolder& object, std::string_view id) {
  return object.invokeObject("getElementById", {id});
}

int PageDriver::elementsByName(const host::ObjectHolder& object, std::string_view name, ObjectList* list) {
  if (list) list->clear();
  host::ObjectHolder collection = object.invokeObject("getElementsByName", {name});
  int count = truncatedInt(collection.readNumber("length"));
  if (list) appendItems(collection, count, *list);
  return count;
}

int PageDriver::elementsByTagName(const host::ObjectHolder& object, std::string_view tag, ObjectList* list) {
  host::ObjectHolder collection = object.invokeObject("getElementsByTagName", {tag});
  int count = truncatedInt(collection.readNumber("length"));
  if (list) appendItems(collection, count, *list);
  return count;
}

int PageDriver::countElements(std::optional<std::string_view> tag) {
  ObjectList list;
  return collectElements(tag, list);
}

}  // namespace page
