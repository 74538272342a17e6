/*
 * Builds the task text for a listing page, sorts the agent's reply by its kind and page number,
 * and finds the URL for the task after it.
 */
#include "controller/listing_task.h"

#include "controller/page_marks.h"
#include "controller/url_text.h"

namespace controller {

std::string listingTask(const std::string& url, int page) {
  return "A0020$" + url + "$" + std::to_string(page) + "$";
}

ListingAnswer judgeListingAnswer(const AgentMessage& answer, int page) {
  if (answer.kind == AgentMessageKind::kLoggedOut) return ListingAnswer::kLoggedOut;
  if (answer.kind != AgentMessageKind::kPage) return ListingAnswer::kOther;
  // The numbers are compared as text; a page without a mark gives an empty string and so counts as
  // kOtherPage.
  return currentPageMark(answer.text) == std::to_string(page) ? ListingAnswer::kPage : ListingAnswer::kOtherPage;
}

std::string nextListingUrl(const std::string& url, std::string_view html) {
  std::string next = resolveHref(url, nextPageHref(html));
  return next.empty() ? url : taskSafeUrl(next);
}

}  // namespace controller
