/*
 * Serves a small fixed table of files built into the program, searched from top to bottom by exact
 * path.
 */
#include "marketsim/static_files.h"

namespace marketsim {
namespace {

// Generated at build time from static/pager.js and static/slider.js.
constexpr std::string_view kPagerJs =
#include "marketsim_pager_js.inc"
    ;
constexpr std::string_view kSliderJs =
#include "marketsim_slider_js.inc"
    ;

// A 16x16 orange PNG.
constexpr std::string_view kAvatarPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x02"
    "\x00\x00\x00\x90\x91\x68\x36\x00\x00\x00\x16\x49\x44\x41\x54\x78\xda\x63\xf8\xef\xc2\x40\x12\x62\x18\xd5"
    "\x30\xaa\x61\xf8\x6a\x00\x00\xb7\x11\x43\x10\xc3\x40\x17\x79\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60"
    "\x82",
    79);

// The avatar's view is given its length because its bytes include zeros, where a length found by
// scanning would stop.
const StaticFile kFiles[] = {
    {"/static/pager.js", "text/javascript; charset=utf-8", kPagerJs},
    {"/static/slider.js", "text/javascript; charset=utf-8", kSliderJs},
    {"/static/avatar.png", "image/png", kAvatarPng},
};

}  // namespace

// The pointer leads into the static table, so callers must not free it.
const StaticFile* findStaticFile(std::string_view path) {
  for (const StaticFile& file : kFiles)
    if (file.path == path) return &file;
  return nullptr;
}

}  // namespace marketsim
