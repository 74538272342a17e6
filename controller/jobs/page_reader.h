// The page road: how a search job and a farm worker alike read one listing
// page from the agent. The task for page k goes out (after its pace), and
// each answer is classified: page k, another page (kept aside), the
// agent's logged-out answer, the site's verification page (waited out with
// a person in the loop) and, when the page before was the listing's last,
// the end of the listing. What a user waits on (AnswerWait) and where it
// keeps what is not page k (PageKeeper) are its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controller/link/agent_link.h"
#include "controller/link/agent_message.h"

namespace controller {

// How one wait for the agent's next answer ended.
enum class WaitEnd {
  kAnswer,    // `answer` holds it
  kDeadline,  // the deadline passed
  kResent,    // the task went out again (the agent moved to a new connection): its wait starts over
  kEnded,     // the waiter ends the reading for a reason of its own (a signal, the agent gone, a lost lease)
};

// The agent as a user of the road waits on it.
class AnswerWait {
 public:
  virtual ~AnswerWait() = default;
  // Hands a task to the agent.
  virtual void send(const std::string& task) = 0;
  // Waits up to `deadline` for the agent's next answer.
  virtual WaitEnd next(Clock::time_point deadline, AgentMessage& answer) = 0;
};

struct PageTask {
  int page = 1;                   // k >= 1
  std::string url;                // GB18030, task-safe: page 1's URL, or the link to page k
  Clock::time_point notBefore{};  // the task is not sent before this (pace)
  std::chrono::milliseconds timeout{60'000};  // for an answer showing page k
  // Work for the time the agent spends on this page (a search saves the
  // page before, with its items): run once, right after the task is handed
  // over, or at once when the task first waits for its pace; always run
  // before readPage returns. False ends the reading with kKeepFailed.
  std::function<bool()> whileAgentWorks;
  // Asked right after that work: true when the page before turned out to
  // be the listing's last (its pager's count, known once its items are).
  std::function<bool()> listingEnded;
  // The items an answer holds (UTF-8 body HTML in, count out), to tell the
  // site's verification page from a listing; null: none are looked for.
  std::function<int(const std::string& html)> countItems;
  // How long a verification page may stand before the reading gives up.
  std::chrono::milliseconds wallTimeout{600'000};
};

// Where a user of the road keeps what is not page k, and tells of it.
// False when it could not be kept (said already).
class PageKeeper {
 public:
  virtual ~PageKeeper() = default;
  // An answer that shows another page than `asked` (its pager's mark, ""
  // for none); before the task goes out, late answers count for page k-1.
  virtual bool keepOther(int asked, const std::string& url, const AgentMessage& answer, long long elapsedMs,
                         const std::string& mark) = 0;
  // The site's verification page, first seen in answer to `task`: the
  // person is told at once to solve it in the agent's window.
  virtual bool keepVerification(const PageTask& task, const AgentMessage& answer, long long elapsedMs) = 0;
};

enum class PageEnd {
  kPage,                  // `html` holds page k
  kLoggedOut,             // the agent answered that the account is logged out
  kNoAnswer,              // no answer showing page k within the timeout
  kVerificationUnsolved,  // a verification page stood for the wall timeout
  kEndOfListing,          // the page before was the listing's last: no page k
  kKeepFailed,            // the work or a keeper could not write (said)
  kEnded,                 // the waiter ended it (WaitEnd::kEnded)
};

struct PageReading {
  PageEnd end = PageEnd::kPage;
  std::string html;  // GB18030, as the agent sent it
  uint64_t declaredLength = 0;
  long long elapsedMs = 0;  // from the task's hand-over to the answer
  bool verificationSeen = false;  // a verification page came before the end
};

// Sends the page task once `notBefore` has passed, runs `whileAgentWorks`,
// and waits up to the task's timeout for page k. Answers before the task
// goes out (late ones for page k-1) and answers showing another page go to
// `keeper`. An answer that shows the site's verification page goes to it
// once and is not taken for page k: the wait goes on, the agent retrying by
// itself, up to `wallTimeout` from that answer.
PageReading readPage(AnswerWait& agent, PageKeeper& keeper, const PageTask& task);

// Whether a page answer's HTML is page k: its pager's current mark reads k.
bool showsPage(const std::string& html, int page);

// Where page k+1 is asked for after page k: its "下一页" link resolved
// against `url` and made task-safe, or `url` itself when the page has none.
// GB18030 in and out.
std::string nextPageUrl(const std::string& html, const std::string& url);

// Whether page `page` (GB18030 HTML) is the last of its listing: it has no
// "下一页" link, or the pager's count (`totalPages`, when the rules read
// one) is `page` or less.
bool lastPageOfListing(const std::string& html, int page, std::optional<long long> totalPages);

// "the listing has only 3 pages" ("only 1 page").
std::string listingEndText(int pages);

}  // namespace controller
