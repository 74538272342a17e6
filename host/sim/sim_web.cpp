/*
 * Keeps pages by exact address and hands out copies, with a blank page for an unknown address.
 */
#include "host/sim/sim_web.h"

namespace host::sim {

void SimWeb::setPage(std::string url, std::string bodyHtml, std::vector<ReadyStep> steps) {
  SimPage page;
  // The closure owns the HTML, so every load builds a fresh document from it.
  page.build = [html = std::move(bodyHtml)] { return SimDocument::create(html); };
  page.steps = std::move(steps);
  setPage(std::move(url), std::move(page));
}

SimPage SimWeb::pageFor(std::string_view url) const {
  auto it = pages_.find(url);
  if (it != pages_.end()) return it->second;
  SimPage blank;
  blank.build = [] { return SimDocument::create(""); };
  return blank;
}

}  // namespace host::sim
