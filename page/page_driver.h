// PageDriver: binds to the live document of a browser window and works on it,
// its frames and its elements through late-bound automation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/automation.h"
#include "host/desktop.h"
#include "host/window_registry.h"

namespace page {

struct EachItemRead;

// A list of holders; emptying it releases every reference in it.
using ObjectList = std::vector<host::ObjectHolder>;

// The page automation object. Every operation runs on the GUI thread and
// reports failure by its result (false, 0, "", an empty holder); nothing
// throws and nothing shows a message.
//
// Optional arguments are std::optional: an omitted tag name means "*", an
// omitted match index 0, an omitted value makes a property operation read
// instead of write. Texts are byte strings in the ANSI code page.
//
// Construction initialises the automation layer for the thread and
// destruction, after releasing every reference, ends it: once per instance,
// copies included. The instance borrows `desktop`, which must outlive it.
class PageDriver {
 public:
  explicit PageDriver(host::Desktop& desktop);
  // A copy: the same window, new references to the same document and to the
  // same cache entries.
  PageDriver(const PageDriver& other);
  PageDriver& operator=(const PageDriver&) = delete;

  // --- Lifecycle and binding ---
  ~PageDriver();
  PageDriver clone() const;
  // With a document: binds it and stores `window` as given; true. Without:
  // searches below `window` (0: every top-level window) for the rendering
  // window "Internet Explorer_Server" and asks it for its document. Empties
  // the element caches in every case. Dispatches pending events while it
  // searches and may block up to 1000 ms on the rendering window.
  bool bindToWindow(host::WindowHandle window, std::optional<host::ObjectHolder> document = std::nullopt);
  // The rendering window found by binding, or the window given with a document.
  host::WindowHandle boundWindow() const;
  // A new reference to the bound document (empty when nothing is bound).
  host::ObjectHolder boundDocument() const;
  // Same as findElement.
  bool queryElement(std::string_view query, host::ObjectHolder& out, std::optional<std::string_view> tag = {},
                    std::optional<int> index = {});

  // --- Element queries ---
  // Finds the element named by an element query ("id=x", "?innerText=t",
  // "div[1]", "3", ...) among the elements of `tag` over the document list.
  // True: `out` holds it. False: `out` is unchanged, except that an "id" or
  // "name" query leaves it empty.
  bool findElement(std::string_view query, host::ObjectHolder& out, std::optional<std::string_view> tag = {},
                   std::optional<int> index = {});
  // The documents' own named-item lookup over the tag-filtered collections
  // (collection cache); the element, or empty.
  host::ObjectHolder findNamedItem(std::string_view value, std::string_view tag, int index);

  // --- Frame traversal ---
  // Empties `list` (when given) and fills it with the elements of `tag` ("*"
  // when omitted or "") of the document and of the frames its "frames"
  // collection reaches. The number of elements listed.
  int collectDocumentElements(const host::ObjectHolder& document, std::optional<std::string_view> tag = {},
                              ObjectList* list = nullptr);

  // --- Document identity and navigation ---
  // "domain" and "location" (the page's address) of the bound document.
  std::string getDomain();
  std::string getLocation();
  // Sends the bound document's window to `url` without waiting for the load;
  // empties the element caches.
  void navigate(std::string_view url);

  // --- Candidate lists and direct lookups ---
  // The elements of `tag` over the document list, from the element cache when
  // it was built for the same tag. Replaces the content of `list`; its length.
  int collectElements(std::optional<std::string_view> tag, ObjectList& list);
  // Empties both element caches. Run whenever the page may have changed.
  void clearElementCaches();
  // "getElementById" of any object (document or element).
  host::ObjectHolder elementById(const host::ObjectHolder& object, std::string_view id);
  // "getElementsByName": the number of matches; replaces the content of `list`.
  int elementsByName(const host::ObjectHolder& object, std::string_view name, ObjectList* list = nullptr);
  // "getElementsByTagName": the number of matches; appends to `list`.
  int elementsByTagName(const host::ObjectHolder& object, std::string_view tag, ObjectList* list = nullptr);
  // The number of elements of `tag` over the document list.
  int countElements(std::optional<std::string_view> tag = {});

  // --- Document list ---
  // Appends, depth first, the documents below each frame of `document`
  // followed by that frame's own document (or its window object when no
  // document is reachable). Never empties `list`; its length.
  int collectFrameDocuments(const host::ObjectHolder& document, ObjectList& list);
  // The frame's document: its "contentDocument", else through the frame's web
  // browser service. False (out empty) when neither gives one.
  bool frameDocument(const host::ObjectHolder& frame, host::ObjectHolder& out);
  // The window objects of the document's "frames"; replaces `list`; their count.
  int listFrames(const host::ObjectHolder& document, ObjectList& list);
  // Replaces `list` with the document list: the bound document, then the
  // documents of its frames depth first. Its length.
  int collectDocuments(ObjectList& list);

  // --- Property and method access ---
  // These only use the holder they get; the caller keeps and clears it. With a
  // value they write and return "" or 0; without one they read ("" or 0 on
  // failure). Method calls empty the element caches afterwards.
  std::string attributeText(const host::ObjectHolder& element, std::string_view name,
                            std::optional<std::string_view> value = {});
  std::string propertyText(const host::ObjectHolder& element, std::string_view name,
                           std::optional<std::string_view> value = {});
  double propertyNumber(const host::ObjectHolder& element, std::string_view name, std::optional<double> value = {});
  void invokeMethod(const host::ObjectHolder& element, std::string_view name);
  void callMethod(const host::ObjectHolder& element, std::string_view name);

  // --- Named element properties and actions ---
  std::string nameProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  std::string idProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  std::string valueProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  void focusElement(const host::ObjectHolder& element);
  void clickElement(const host::ObjectHolder& element);

  // --- Simulated mouse click ---
  // Sends move, left down and left up for the element's offsets position plus
  // (dx, dy) (5 each when omitted) to the bound window (0: the desktop), as a
  // client position, then empties the element caches.
  void clickAtElement(const host::ObjectHolder& element, std::optional<int> dx = {}, std::optional<int> dy = {});

  // Writes "block"/"none" to the element's own "display" when `shown` is
  // given; then true exactly when "display" reads "block".
  bool displayState(const host::ObjectHolder& element, std::optional<bool> shown = {});
  // Writes "-1"/"0" to "disabled" when given; then true when it reads "-1".
  bool disabledState(const host::ObjectHolder& element, std::optional<bool> disabled = {});
  std::string hrefProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  std::string srcProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  double widthProperty(const host::ObjectHolder& element, std::optional<double> value = {});
  double heightProperty(const host::ObjectHolder& element, std::optional<double> value = {});
  std::string getElementTitle(const host::ObjectHolder& element);
  std::string outerHtmlProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  std::string outerTextProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  std::string innerHtmlProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  std::string innerTextProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});
  std::string typeProperty(const host::ObjectHolder& element, std::optional<std::string_view> value = {});

  // --- Element geometry ---
  // The sum of "offsetLeft" ("offsetTop") up the chain of offset parents; 0
  // for an element without offsets.
  int absoluteLeft(const host::ObjectHolder& element);
  int absoluteTop(const host::ObjectHolder& element);

  // --- Properties of an element named by a query ---
  // Setters: true when the element was found (and written). Getters: the text,
  // "" when nothing was found.
  bool setValueByQuery(std::string_view query, std::string_view value, std::optional<std::string_view> tag = {},
                       std::optional<int> index = {});
  std::string getValueByQuery(std::string_view query, std::optional<std::string_view> tag = {},
                              std::optional<int> index = {});
  bool setInnerHtmlByQuery(std::string_view query, std::string_view value, std::optional<std::string_view> tag = {},
                           std::optional<int> index = {});
  std::string getInnerHtmlByQuery(std::string_view query, std::optional<std::string_view> tag = {},
                                  std::optional<int> index = {});
  // The number of elements of `tag` whose property reads the value, for a
  // query "property=value" (split at every "=", ASCII case ignored).
  int countPropertyMatches(std::string_view query, std::optional<std::string_view> tag = {});
  bool setInnerTextByQuery(std::string_view query, std::string_view value, std::optional<std::string_view> tag = {},
                           std::optional<int> index = {});
  std::string getInnerTextByQuery(std::string_view query, std::optional<std::string_view> tag = {},
                                  std::optional<int> index = {});

  // --- Check state of an "input" element named by a query ---
  // Writes 1 or 0 to "checked"; true when the element was found, whatever the
  // write did.
  bool setInputChecked(std::string_view query, bool state, std::optional<int> index = {});
  // "checked" as a boolean; false when nothing was found.
  bool getInputChecked(std::string_view query, std::optional<int> index = {});
  bool setChecked(std::string_view query, bool state, std::optional<int> index = {});
  bool getChecked(std::string_view query, std::optional<int> index = {});
  bool setCheckedState(std::string_view query, bool state, std::optional<int> index = {});
  bool getCheckedState(std::string_view query, std::optional<int> index = {});

  // --- Simulated mouse click by query ---
  // clickAtElement with the default offsets on the element found (empty tag:
  // all elements); true when found, nothing sent otherwise.
  bool clickAtQuery(std::string_view query, std::string_view tag, std::optional<int> index = {});

  // --- Clicks and tag-bound forms ---
  // Clicks the element found (empty tag: all elements); true when found.
  bool clickByQuery(std::string_view query, std::string_view tag, std::optional<int> index = {});
  std::string getInputValue(std::string_view query, std::optional<int> index = {});
  bool setInputValue(std::string_view query, std::string_view value, std::optional<int> index = {});
  bool setInputHtml(std::string_view query, std::string_view value, std::optional<int> index = {});
  std::string getInputHtml(std::string_view query, std::optional<int> index = {});
  bool setTextareaHtml(std::string_view query, std::string_view value, std::optional<int> index = {});
  std::string getTextareaHtml(std::string_view query, std::optional<int> index = {});
  bool setTextareaText(std::string_view query, std::string_view value, std::optional<int> index = {});
  std::string getTextareaText(std::string_view query, std::optional<int> index = {});
  bool clickButton(std::string_view query, std::optional<int> index = {});
  bool clickLink(std::string_view query, std::optional<int> index = {});
  bool clickImage(std::string_view query, std::optional<int> index = {});

  // --- Bodies of the document list ---
  // The `index`-th (from 1) "body" element over the document list. Indexes
  // below 1 or beyond the list: false / "" and nothing written.
  bool setBodyHtml(int index, std::string_view html);
  std::string getBodyHtml(int index);
  int getBodyCount();

  // --- Select lists ---
  // An option selector is the decimal text of an integer n (exactly as
  // integer-to-text writes it) for the option at 1-based position n, or else
  // an option text. The select holder is the caller's.
  //
  // findElement with the tag "select"; true: `select` holds the list.
  bool findSelect(std::string_view query, host::ObjectHolder& select, std::optional<int> index = {});
  // Writes "selectedIndex" unchanged (-1 included); the write's outcome.
  bool setSelectedIndex(const host::ObjectHolder& select, int32_t index);
  int getOptionCount(const host::ObjectHolder& select);
  // Writes the option's "value" / "text"; false when no option is named.
  bool setOptionValue(const host::ObjectHolder& select, std::string_view selector, std::string_view value);
  bool setOptionText(const host::ObjectHolder& select, std::string_view selector, std::string_view text);
  // 0-based index of the first option whose "text" equals `text` byte for
  // byte; 0 also when none does.
  int findOptionByText(const host::ObjectHolder& select, std::string_view text);
  std::string getOptionValue(const host::ObjectHolder& select, std::string_view selector);
  std::string getOptionText(const host::ObjectHolder& select, std::string_view selector);
  int getSelectedIndex(const host::ObjectHolder& select);
  std::string getSelectText(const host::ObjectHolder& select);
  std::string getSelectHtml(const host::ObjectHolder& select);

  // --- Tables ---
  // Rows and columns count from 1 and go through "Rows" and "Cells"; a cell
  // outside the table reads "" and does not take writes (false).
  int getTableRowCount(const host::ObjectHolder& table);
  // The largest number of cells in any row, never less than 1.
  int getTableColumnCount(const host::ObjectHolder& table);
  // The cell's "outerText".
  std::string getTableCellText(const host::ObjectHolder& table, int row, int column);
  std::string getTableCellHtml(const host::ObjectHolder& table, int row, int column);
  // Writes "innerText": mark-up in `text` stays literal.
  bool setTableCellText(const host::ObjectHolder& table, int row, int column, std::string_view text);
  // findElement with the tag "table".
  bool findTable(std::string_view query, host::ObjectHolder& table, std::optional<int> index = {});
  bool setTableCellHtml(const host::ObjectHolder& table, int row, int column, std::string_view html);

  // --- Image copy ---
  // The image's bitmap as BMP file bytes, copied by the browser through the
  // clipboard; empty when no bitmap came. The clipboard's earlier text (or
  // else bitmap) is put back; its other formats are lost.
  std::vector<uint8_t> copyImageElement(const host::ObjectHolder& image, host::WindowHandle ownerWindow = 0);
  // copyImageElement of the "img" element found; empty, clipboard untouched,
  // when there is none.
  std::vector<uint8_t> copyImage(std::string_view query);
  std::vector<uint8_t> getImageData(std::string_view query);

  // --- Scripts ---
  // The holder that evaluateScript fills with the window it ran in; owned by
  // the caller, who must keep it alive while this driver may evaluate. Without
  // one the window is released when the evaluation ends.
  void setScriptWindow(host::ObjectHolder& scriptWindow);
  // alert, confirm, prompt and showModalDialog of the page do nothing.
  void suppressDialogs();
  // Runs the script in the bound page; only the exact language "VBScript"
  // selects VBScript (not available here: the call fails silently), anything
  // else JavaScript. Empties the element caches.
  void executeScript(std::string_view script, std::optional<std::string_view> language = {});
  // The expression's value as text, handed back through a hidden text area
  // that exists only during the call; "" when it fails, without a body or
  // without a document.
  std::string evaluateScript(std::string_view expression);
  // The element's "FireEvent" with the handler stored under the event's name;
  // empties the element caches.
  bool fireEvent(const host::ObjectHolder& element, std::string_view eventName);
  // Adds a style sheet that hides the page's scroll bars (one more per call).
  void hideScrollBars();

  // --- The bound document as a whole ---
  // Adds `delta` to the root element's "scrollTop" (direction 0 or omitted)
  // or "scrollLeft" (1); any other direction does nothing.
  void scrollBy(int delta, std::optional<int> direction = {});
  // Writes "scrollTop" ("scrollLeft") when a value is given, then reads it.
  int verticalScrollPosition(std::optional<int> value = {});
  int horizontalScrollPosition(std::optional<int> value = {});
  // The root element's "innerText" / "outerHTML", bound document only.
  std::string getPageText();
  std::string getPageHtml();
  void setCookie(std::string_view cookie);
  std::string getCookie();
  // The root "outerHTML" of the `index`-th (from 1) document of the document
  // list; "" below 1 or beyond the list.
  std::string getDocumentHtml(int index);
  std::string getTitle();
  std::string getCharset();
  // The root element's "scrollHeight" and "scrollWidth".
  void getScrollSize(int& height, int& width);
  // The bound document's "write" with the text.
  void writeDocument(std::string_view text);

  // --- Highlighting ---
  // Wraps every occurrence of `text` in the body (ASCII case ignored, partial
  // words, the page's own spelling kept) in coloured mark-up: <font ...> or,
  // with `bold`, <B ...>. Empty or omitted colours: "ff0000" and "D6F20D".
  void highlightText(std::string_view text, std::optional<std::string_view> textColor = {},
                     std::optional<std::string_view> backColor = {}, std::optional<bool> bold = {});

  // --- Divs and spans ---
  int countDivs();
  std::string getDivText(std::string_view query, std::optional<int> index = {});
  std::string getDivHtml(std::string_view query, std::optional<int> index = {});
  bool clickDiv(std::string_view query, std::optional<int> index = {});
  int countSpans();
  std::string getSpanText(std::string_view query, std::optional<int> index = {});
  std::string getSpanHtml(std::string_view query, std::optional<int> index = {});
  bool clickSpan(std::string_view query, std::optional<int> index = {});

  // --- Element at a point ---
  // "elementFromPoint" of each document of the document list in order; the
  // first element found, or empty.
  host::ObjectHolder elementAtPoint(int x, int y);

  // --- Links ---
  int countLinks();
  std::string getLinkText(std::string_view query, std::optional<int> index = {});
  std::string getLinkHtml(std::string_view query, std::optional<int> index = {});

  // --- Waits ---
  // They sleep 300 ms between passes and dispatch nothing; the timeout
  // (5000 ms when omitted; 0 or less: nothing is read) is tested at the start
  // of each pass, so a begun pass runs to its end. Both look at the window's
  // current document: a bound document whose page was replaced is bound again
  // (ensureDocument) before the first pass and whenever a read finds it gone;
  // false at once when nothing can be bound.
  //
  // True once the text stands (case-sensitive, at a character boundary) in the
  // root "outerHTML" of a document of the document list, rebuilt every pass.
  bool waitForText(std::string_view text, std::optional<int> timeoutMs = {});
  // True once the bound document's "readyState" reads "complete".
  bool waitForDocumentComplete(std::optional<int> timeoutMs = {});

  // --- Re-binding check ---
  // Binds again through the kept window when nothing is bound or the thread's
  // last late-bound operation failed on an empty holder; otherwise nothing.
  void ensureDocument();

 private:
  // Depth-first search for the rendering window, `window` itself first; 0
  // when there is none.
  host::WindowHandle findBrowserServerWindow(host::WindowHandle window);
  // Asks the window for its document; true when `target` then holds it.
  bool documentFromWindow(host::WindowHandle window, host::ObjectHolder& target);
  // The 16 bytes of a braced GUID text, or "" when it is not one.
  static std::string guidFromText(std::string_view text);
  // The braced interface text of guidFromText(text), "" when it is none.
  static std::string interfaceText(std::string_view text);

  // Document of a frame element's "contentwindow" through its browser service.
  bool contentWindowDocument(const host::ObjectHolder& frameElement, host::ObjectHolder& out);
  // The web browser object of a window through its service provider.
  bool webBrowserOf(const host::ObjectHolder& object, host::ObjectHolder& out);
  // collectDocumentElements without emptying the list; the number appended.
  // `answered`, when given, turns false when a read the list rests on was not
  // answered because the page could not answer in time (or went away).
  int appendDocumentElements(const host::ObjectHolder& document, std::string_view tag, ObjectList* list,
                             bool* answered = nullptr);

  // Match number `index` (negative: the first) among the candidates whose
  // property matches the value; true and `out` set when there is one. A
  // candidate the page could not read in time ends the scan with false and
  // that outcome (never as a non-match).
  // `firstTexts`: the texts of the first candidates, when they were read
  // along with the list.
  bool scanCandidates(const ObjectList& candidates, std::string_view property, std::string_view value,
                      bool containment, int index, host::ObjectHolder& out,
                      std::vector<host::Result<std::string>> firstTexts = {});
  // The tag-filtered "all" collection of each document of the document list.
  void fillCollectionCache(std::string_view tag);
  // collectElements; false (the list incomplete, kept nowhere, the outcome
  // set) when the page could not answer in time. With `each`, a list read
  // afresh comes with that read of its first candidates in `eachTexts` (none
  // when the list comes from the cache or the read was not made).
  bool collectCandidates(std::optional<std::string_view> tag, ObjectList& list, const EachItemRead* each = nullptr,
                         std::vector<host::Result<std::string>>* eachTexts = nullptr);

  // Move, left down, left up to `window` (0: the desktop) at (x, y).
  void sendLeftClick(host::WindowHandle window, int x, int y);
  // The clipboard's device-independent bitmap as a BMP file; empty when there
  // is none or it is shorter than its header and masks.
  std::vector<uint8_t> readClipboardBitmap(host::WindowHandle ownerWindow);
  static std::array<uint8_t, 4> int32ToBytes(int32_t value);
  // Puts the BMP file's bitmap on the clipboard through a picture object;
  // empty bytes leave the clipboard empty.
  void putBitmapOnClipboard(const std::vector<uint8_t>& image, host::WindowHandle ownerWindow, bool useOwner);
  // The bound document's root element ("documentElement").
  host::ObjectHolder rootElement() const;

  host::Desktop& desktop_;
  host::ObjectHolder document_;
  host::WindowHandle windowHandle_ = 0;
  std::string elementCacheTag_;
  ObjectList elementCache_;
  std::string collectionCacheTag_;
  ObjectList collectionCache_;
  host::ObjectHolder* scriptWindow_ = nullptr;  // not owned; see setScriptWindow
};

}  // namespace page
