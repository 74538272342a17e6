// The host side of a control range's execCommand("Copy"): the image's bitmap
// goes onto the host's clipboard.
#pragma once

#include "host/chromium/browser.h"
#include "host/clipboard.h"

namespace host::chromium {

// Registers the "copyImage" host request of compat/control_range.js with the
// browser. The request empties `clipboard` and puts the image's bitmap on it
// as a BMP file: the pixels the page read from the decoded image, or, for
// another site's image, the image's bytes from the browser's resource cache
// decoded in the page. The call's result is true when a bitmap was put.
// `clipboard` must outlive every call into the browser's pages. GUI thread.
void installImageCopy(Browser& browser, Clipboard& clipboard);

}  // namespace host::chromium
