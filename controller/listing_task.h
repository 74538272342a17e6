// The steps of reading a listing page by page, shared by the search job and
// the farm's workers: page 1 is opened at its URL, page k is reached by the
// agent clicking the "下一页" link of page k-1, and each task names the URL
// that link leads to, so that the agent's refresh fallback opens the right
// page too. Texts are GB18030, as they travel.
#pragma once

#include <string>
#include <string_view>

#include "controller/agent_message.h"

namespace controller {

// The task for page `page` at `url`: "A0020$<url>$<page>$".
std::string listingTask(const std::string& url, int page);

enum class ListingAnswer {
  kPage,       // the page asked for: its pager shows that number
  kOtherPage,  // a page whose pager shows another number, or none
  kLoggedOut,  // "A0020$9$": the session has ended and the agent exits
  kOther,      // a login-state answer, not for a listing task
};

// What `answer` means for the task of page `page`.
ListingAnswer judgeListingAnswer(const AgentMessage& answer, int page);

// Where the page after this one is: the "下一页" link of `html` resolved
// against `url` and made safe for a task; `url` itself without such a link.
std::string nextListingUrl(const std::string& url, std::string_view html);

}  // namespace controller
