// SimWeb: what each address shows in the simulated browsers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/browser_control.h"
#include "host/sim/sim_document.h"

namespace host::sim {

// One change of a loading page's ready state, `afterMs` after the load began.
struct ReadyStep {
  int afterMs = 0;
  int readyState = kReadyStateComplete;
};

// How a load ends, as browserNavigationError() tells from the first step on.
enum class LoadEnding {
  kPage,        // the document `build` makes
  kRefused,     // the browser refused the address: a blank document
  kErrorPage,   // the request failed, or the server answered with an HTTP error: `build` makes the page shown
  kNoDocument,  // an answer without a document (HTTP 204, a download): the old one stays
};

// A page: `build` makes a fresh document for each load (it may look at test
// state, so a page can change between loads); `steps` is how the ready state
// moves. The document replaces the old one at the first step. A load that
// does not end on a page reports `errorText`.
struct SimPage {
  std::function<std::shared_ptr<SimDocument>()> build;
  std::vector<ReadyStep> steps{{100, kReadyStateComplete}};
  LoadEnding ending = LoadEnding::kPage;
  std::string errorText;
};

// Shared by every browser of a simulated host, like the internet is.
class SimWeb {
 public:
  void setPage(std::string url, SimPage page) { pages_.insert_or_assign(std::move(url), std::move(page)); }
  // A page whose body holds the HTML.
  void setPage(std::string url, std::string bodyHtml, std::vector<ReadyStep> steps = {{100, kReadyStateComplete}});
  // The page for an address; an empty page completing after 100 ms for an
  // unknown one.
  SimPage pageFor(std::string_view url) const;

 private:
  std::map<std::string, SimPage, std::less<>> pages_;
};

}  // namespace host::sim
