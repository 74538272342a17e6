// What the controller reads in a page answer: the pager's current page
// number and the address of the "下一页" link. Texts are GB18030 bytes, as
// the agent sends them; a byte of 0x80 or more takes the next byte with it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace controller {

// The text between the first `current">` and the next "<": the page number
// the agent itself compares with the task's page. Empty without the mark.
std::string currentPageMark(std::string_view html);

// The href of the first <a> element whose text contains "下一页", with
// character references decoded; empty when there is none.
std::string nextPageHref(std::string_view html);
// The same, but nothing when the page has no such link at all, and "" for
// one without an href.
std::optional<std::string> nextPageLink(std::string_view html);

}  // namespace controller
