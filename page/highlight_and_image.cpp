// Text highlighting through the body's text range, and image copy through the
// control range and the clipboard.
#include <algorithm>

#include "base/bitmap_format.h"
#include "base/html_escape.h"
#include "host/picture_object.h"
#include "page/page_driver.h"

namespace page {
namespace {

constexpr std::string_view kDefaultTextColor = "ff0000";
constexpr std::string_view kDefaultBackColor = "D6F20D";

// A clipboard bitmap: a 40-byte header, three colour masks (dropped), then
// the pixel rows.
constexpr size_t kHeaderAndMasksSize = base::kBitmapInfoHeaderSize + base::kColourMasksSize;
// The part of the header kept as it is: size, width, height, planes, bits per
// pixel.
constexpr size_t kKeptHeaderSize = 16;
// The BMP file made of it: the file header, the 40-byte header, the rows.
constexpr int32_t kPixelDataOffset = base::kBmpFileHeaderSize + base::kBitmapInfoHeaderSize;

std::string_view colourOrDefault(std::optional<std::string_view> colour, std::string_view fallback) {
  return colour && !colour->empty() ? *colour : fallback;
}

}  // namespace

void PageDriver::highlightText(std::string_view text, std::optional<std::string_view> textColor,
                               std::optional<std::string_view> backColor, std::optional<bool> bold) {
  std::string style = "style='COLOR: #" + std::string(colourOrDefault(textColor, kDefaultTextColor)) +
                      "; BACKGROUND-COLOR: #" + std::string(colourOrDefault(backColor, kDefaultBackColor)) + "'>";
  bool isBold = bold.value_or(false);
  std::string opening = (isBold ? "<B " : "<font ") + style;
  std::string closing = isBold ? "</B>" : "</font>";
  const std::string noSuchMember = host::automationErrorText(host::AutomationError::kNoSuchMember);

  // A document that offers it reads its body, makes the range and runs the
  // loop below in one call; the range it gives back when that call ran out
  // of the page's time goes on.
  host::Variant first = document_.invokeVariant("pasteAroundEachInBody", {text, opening, closing});
  if (host::lastErrorText() != noSuchMember) {
    if (!host::lastErrorText().empty() || first.type() != host::Variant::Type::kObject) return;
    host::ObjectHolder range = first.objectValue();
    first = host::Variant();
    for (;;) {
      host::Variant done = range.invokeVariant("pasteAroundEach", {text, opening, closing});
      if (!host::lastErrorText().empty() || done.toBool().value_or(true)) break;
    }
    range.clear();
    return;
  }

  host::ObjectHolder body = document_.readObject("body");
  if (body.isEmpty()) return;
  host::ObjectHolder range = body.invokeObject("createTextRange");
  // A range that offers it runs the loop below in the page, in calls that
  // each keep to the page's time budget: a call after every change would wait
  // for the page to lay itself out again each time.
  for (;;) {
    host::Variant done = range.invokeVariant("pasteAroundEach", {text, opening, closing});
    if (!host::lastErrorText().empty() || done.toBool().value_or(true)) break;
  }
  if (host::lastErrorText() == noSuchMember) {
    // The search ignores letter case; the occurrence is read back from the
    // page so that the wrapped text keeps the page's own spelling.
    while (range.invokeBool("FindText", host::Variant(text))) {
      std::string occurrence = range.readText("Text");
      // The page's own text goes back as mark-up: escaped, so that a text such
      // as "<img onerror=...>" stays text.
      range.invoke("pasteHTML", {opening + base::htmlEscape(occurrence) + closing});
      range.invoke("MoveStart", {"character", 1});
    }
  }
  body.clear();
  range.clear();
}

std::vector<uint8_t> PageDriver::copyImageElement(const host::ObjectHolder& image, host::WindowHandle ownerWindow) {
  host::Clipboard& clipboard = desktop_.clipboard();
  // Only the text, or else the bitmap, comes back afterwards.
  std::string savedText = clipboard.text();
  std::vector<uint8_t> savedBitmap;
  if (savedText.empty()) savedBitmap = readClipboardBitmap(ownerWindow);

  // The image's own document, so that images inside frames work too.
  host::ObjectHolder document = image.readObject("document");
  host::ObjectHolder body = document.readObject("body");
  host::ObjectHolder controlRange = body.invokeObject("createControlRange");
  document.clear();
  body.clear();
  controlRange.invoke("add", {image});
  controlRange.invoke("execCommand", {"Copy"});

  std::vector<uint8_t> result = readClipboardBitmap(ownerWindow);

  if (!savedText.empty())
    clipboard.setText(savedText);
  else
    putBitmapOnClipboard(savedBitmap, ownerWindow, true);
  controlRange.clear();
  return result;
}

std::vector<uint8_t> PageDriver::copyImage(std::string_view query) {
  host::ObjectHolder image;
  if (!findElement(query, image, "img")) return {};
  std::vector<uint8_t> result = copyImageElement(image);
  image.clear();
  return result;
}

std::vector<uint8_t> PageDriver::getImageData(std::string_view query) { return copyImage(query); }

std::array<uint8_t, 4> PageDriver::int32ToBytes(int32_t value) {
  auto bits = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

// The owner window (here and in putBitmapOnClipboard) only matters to a
// platform clipboard that must be opened by a window; no host's clipboard
// needs one, so it is taken and not used.
std::vector<uint8_t> PageDriver::readClipboardBitmap(host::WindowHandle) {
  std::vector<uint8_t> bitmap = desktop_.clipboard().deviceIndependentBitmap();
  // Shorter than its header and masks, a bitmap has no pixel data to give.
  if (bitmap.size() < kHeaderAndMasksSize || bitmap.size() > static_cast<size_t>(INT32_MAX) - 2) return {};
  auto length = static_cast<int32_t>(bitmap.size());

  std::vector<uint8_t> file;
  file.reserve(bitmap.size() + 2);
  auto append = [&file](const auto& bytes) { file.insert(file.end(), std::begin(bytes), std::end(bytes)); };
  append(std::string_view("BM"));
  append(int32ToBytes(length + 2));
  append(int32ToBytes(0));
  append(int32ToBytes(kPixelDataOffset));
  file.insert(file.end(), bitmap.begin(), bitmap.begin() + kKeptHeaderSize);
  append(int32ToBytes(base::kBiRgb));  // no compression: the masks are dropped
  append(int32ToBytes(length - static_cast<int32_t>(kHeaderAndMasksSize)));
  file.insert(file.end(), base::kBitmapInfoHeaderSize - kKeptHeaderSize - 8, 0);  // resolution and colour counts
  file.insert(file.end(), bitmap.begin() + kHeaderAndMasksSize, bitmap.end());
  return file;
}

void PageDriver::putBitmapOnClipboard(const std::vector<uint8_t>& image, host::WindowHandle, bool) {
  host::ObjectHolder picture;
  picture.createPicture(image);
  double handle = picture.readNumber("Handle");
  // Emptied in every case; a handle that names no bitmap leaves it empty.
  const std::vector<uint8_t>* bitmap = host::bitmapOfHandle(picture, handle);
  if (bitmap)
    desktop_.clipboard().setBitmap(*bitmap);
  else
    desktop_.clipboard().clear();
  picture.clear();
}

}  // namespace page
