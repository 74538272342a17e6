// Scripts in the bound page: dialogs switched off, scripts run, expressions
// evaluated through a hidden text area, events fired, scroll bars hidden.
#include "page/page_driver.h"

namespace page {
namespace {

constexpr std::string_view kJScript = "JScript";
constexpr std::string_view kVBScript = "VBScript";
constexpr std::string_view kJavaScript = "JavaScript";

constexpr std::string_view kDialogOverrides[] = {
    "function alert(){return;}",
    "function confirm(){return;}",
    "function prompt(){return;}",
    "function showModalDialog(){return;}",
};

// The result channel: a hidden text area that the expression's value is
// written into and read back from.
constexpr std::string_view kResultAreaId = "resultjs";
constexpr std::string_view kResultAreaHtml = "<textarea id=resultjs style='display:none;' ></textarea>";
constexpr std::string_view kResultAssignment = "document.all.resultjs.innerText=";

}  // namespace

void PageDriver::setScriptWindow(host::ObjectHolder& scriptWindow) { scriptWindow_ = &scriptWindow; }

void PageDriver::suppressDialogs() {
  host::ObjectHolder window = document_.readObject("parentWindow");
  for (std::string_view script : kDialogOverrides) window.invoke("execScript", {script, kJScript});
  window.clear();
}

void PageDriver::executeScript(std::string_view script, std::optional<std::string_view> language) {
  std::string_view chosen = language && *language == kVBScript ? kVBScript : kJavaScript;
  host::ObjectHolder window = document_.readObject("parentWindow");
  window.invoke("execScript", {script, chosen});
  window.clear();
  clearElementCaches();
}

std::string PageDriver::evaluateScript(std::string_view expression) {
  // The window stays in the caller's holder after the call; without one it
  // lives only for this call.
  host::ObjectHolder localWindow;
  host::ObjectHolder& window = scriptWindow_ ? *scriptWindow_ : localWindow;
  window = document_.readObject("ParentWindow");

  host::ObjectHolder body = document_.readObject("body");
  body.invoke("insertAdjacentHTML", {"beforeBegin", kResultAreaHtml});
  body.clear();

  std::string script(kResultAssignment);
  script.append(expression);
  window.invoke("execScript", {script});

  host::ObjectHolder all = document_.readObject("all");
  host::ObjectHolder resultArea = all.invokeObject("namedItem", {kResultAreaId});
  all.clear();
  std::string result = resultArea.readText("value");
  // Removes the text area, also after a failed script.
  resultArea.writeProperty("outerHTML", host::Variant(""));
  resultArea.clear();
  return result;
}

bool PageDriver::fireEvent(const host::ObjectHolder& element, std::string_view eventName) {
  host::Variant handler = element.readVariant(eventName);
  bool fired = element.invokeBool("FireEvent", host::Variant(eventName), handler);
  clearElementCaches();
  return fired;
}

// A script text cannot do this here: the page's own scripts have no
// document.createStyleSheet. The document's members make the same sheet.
void PageDriver::hideScrollBars() {
  host::ObjectHolder sheet = document_.invokeObject("createStyleSheet");
  sheet.invoke("addRule", {"html", "overflow:hidden;"});
  sheet.clear();
}

}  // namespace page
