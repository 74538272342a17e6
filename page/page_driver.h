// PageDriver: binds to the live document of a browser window and works on it,
// its frames and its elements through late-bound automation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/automation.h"
#include "host/desktop.h"
#include "host/window_registry.h"

namespace page {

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

  // --- Divs and spans ---
  int countDivs();
  std::string getDivText(std::string_view query, std::optional<int> index = {});
  std::string getDivHtml(std::string_view query, std::optional<int> index = {});
  bool clickDiv(std::string_view query, std::optional<int> index = {});
  int countSpans();
  std::string getSpanText(std::string_view query, std::optional<int> index = {});
  std::string getSpanHtml(std::string_view query, std::optional<int> index = {});
  bool clickSpan(std::string_view query, std::optional<int> index = {});

  // --- Links ---
  int countLinks();
  std::string getLinkText(std::string_view query, std::optional<int> index = {});
  std::string getLinkHtml(std::string_view query, std::optional<int> index = {});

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
  int appendDocumentElements(const host::ObjectHolder& document, std::string_view tag, ObjectList* list);

  // Match number `index` (negative: the first) among the candidates whose
  // property matches the value; true and `out` set when there is one.
  bool scanCandidates(const ObjectList& candidates, std::string_view property, std::string_view value,
                      bool containment, int index, host::ObjectHolder& out);
  // The tag-filtered "all" collection of each document of the document list.
  void fillCollectionCache(std::string_view tag);

  host::Desktop& desktop_;
  host::ObjectHolder document_;
  host::WindowHandle windowHandle_ = 0;
  std::string elementCacheTag_;
  ObjectList elementCache_;
  std::string collectionCacheTag_;
  ObjectList collectionCache_;
};

}  // namespace page
