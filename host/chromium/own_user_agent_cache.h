// OwnUserAgentCache: the installed browser's own user agent and client hints,
// kept in a file once asked, so that a browser start needs no probe browser
// before it (a whole start of Chromium: about half a second of CPU and a
// second of waiting) while the executable stays the same one.
#pragma once

#include <string>

#include "host/chromium/browser_identity.h"

namespace host::chromium {

// What the answer kept in a cache file was learnt from: the executable (its
// path, size and modification time) and the kernel's release, which the
// client hints' platform version names. "" when the executable cannot be
// read.
std::string executableStamp(const std::string& executable);

// The answer kept in `file` for `executable`; false (and `own` untouched)
// when there is none, it is unreadable or it was learnt from another
// executable, build or kernel.
bool readOwnUserAgent(const std::string& file, const std::string& executable, OwnUserAgent& own);

// Keeps `own` in `file` for `executable` beside the answers of other
// executables, written whole under another name
// and renamed over the old one, so that agents starting at once read either
// answer whole; its folder is made readable by its owner only. False when it
// cannot be written (the next start asks the browser again).
bool writeOwnUserAgent(const std::string& file, const std::string& executable, const OwnUserAgent& own);

}  // namespace host::chromium
