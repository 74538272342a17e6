// Scripts on an in-memory window: the language chosen, the result channel's
// steps and the caller's script-window holder, events.
#include <gtest/gtest.h>

#include "fake_dom.h"
#include "page/page_driver.h"
#include "toolkit_desktop.h"

namespace page {
namespace {

using host::sim::MemoryObject;
using testing::FakeDocument;
using testing::ToolkitDesktop;

// A document whose window records every "execScript" call.
struct ScriptPage {
  // The driver is constructed from the desktop, and members are initialised in declaration order,
  // so the desktop has to stay above it.
  ToolkitDesktop desktop;
  FakeDocument document;
  std::shared_ptr<MemoryObject> window = MemoryObject::create();
  // One entry for each call with its full argument list, so a test also sees whether a language
  // was passed.
  std::vector<std::vector<host::Variant>> scripts;
  PageDriver driver{desktop};
  ScriptPage() {
    // The lambda captures this, so a copied ScriptPage would still record into the original's
    // list.
    window->method("execScript", [this](std::span<const host::Variant> args) -> host::Result<host::Variant> {
      scripts.emplace_back(args.begin(), args.end());
      return host::Variant();
    });
    // The window is reachable from the document only through this property, so it is set before
    // the driver is bound.
    document.object()->set("parentWindow", host::ObjectHolder(window));
    document.add("div");
    driver.bindToWindow(desktop.addRenderingWindow(document.holder()));
  }
};

// The comparison is case-sensitive. Other spellings, an empty name and no name at all end up as
// "JavaScript".
TEST(ExecuteScript, OnlyTheExactNameVBScriptSelectsVBScript) {
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {"VBScript", "VBScript"}, {"vbscript", "JavaScript"}, {"VBSCRIPT", "JavaScript"},
      {"", "JavaScript"},       {std::nullopt, "JavaScript"}, {"JScript", "JavaScript"},
  };
  for (const auto& [language, chosen] : cases) {
    // A fresh page for each case keeps the recorded list at one entry.
    ScriptPage page;
    page.driver.executeScript("x=1", language);
    ASSERT_EQ(page.scripts.size(), 1u);
    EXPECT_EQ(page.scripts[0], (std::vector<host::Variant>{"x=1", std::string(chosen)}));
  }
}

// A count that reaches the document adds an entry to tagsAsked(), while one answered from the
// cache adds none. The size of that list therefore shows whether the cache was emptied.
TEST(ExecuteScript, EmptiesTheElementCachesButSuppressDialogsDoesNot) {
  ScriptPage page;
  page.driver.countElements("div");
  // Taken after the first count, which has already filled the cache.
  size_t asked = page.document.tagsAsked().size();
  page.driver.suppressDialogs();
  page.driver.countElements("div");
  EXPECT_EQ(page.document.tagsAsked().size(), asked);
  page.driver.executeScript("x=1");
  page.driver.countElements("div");
  EXPECT_EQ(page.document.tagsAsked().size(), asked + 1);

  // Four calls come from suppressDialogs and the fifth from executeScript. The four name "JScript"
  // themselves, a name that executeScript would turn into "JavaScript".
  ASSERT_EQ(page.scripts.size(), 5u);
  EXPECT_EQ(page.scripts[0], (std::vector<host::Variant>{"function alert(){return;}", "JScript"}));
  EXPECT_EQ(page.scripts[3], (std::vector<host::Variant>{"function showModalDialog(){return;}", "JScript"}));
}

// The result travels through the page: a hidden textarea is inserted, the script assigns the
// expression to its innerText, the value is read back and the element is removed.
TEST(EvaluateScript, FillsTheCallersWindowHolderAndRemovesTheResultArea) {
  ScriptPage page;
  auto body = MemoryObject::create();
  std::vector<host::Variant> inserted;
  body->method("insertAdjacentHTML", [&](std::span<const host::Variant> args) -> host::Result<host::Variant> {
    inserted.assign(args.begin(), args.end());
    return host::Variant();
  });
  page.document.object()->set("body", host::ObjectHolder(body));
  auto area = MemoryObject::create();
  // Nothing is evaluated here; "2" is simply what the driver finds when it reads the area.
  area->set("value", "2");
  page.document.all()->method("namedItem", [&](std::span<const host::Variant> args) -> host::Result<host::Variant> {
    // Only a lookup with the single argument "resultjs" finds the area, so the driver has to use
    // the same id that it inserted.
    return args.size() == 1 && args[0] == host::Variant("resultjs") ? host::Variant(host::ObjectHolder(area))
                                                                    : host::Variant();
  });

  host::ObjectHolder scriptWindow;
  // The driver writes into the caller's own holder, which starts empty and is filled during
  // evaluateScript.
  page.driver.setScriptWindow(scriptWindow);
  EXPECT_EQ(page.driver.evaluateScript("1+1"), "2");
  EXPECT_EQ(inserted, (std::vector<host::Variant>{"beforeBegin",
                                                  "<textarea id=resultjs style='display:none;' ></textarea>"}));
  ASSERT_EQ(page.scripts.size(), 1u);
  EXPECT_EQ(page.scripts[0], (std::vector<host::Variant>{"document.all.resultjs.innerText=1+1"}));
  // Assigning an empty outerHTML is how the element is taken out of the page.
  EXPECT_EQ(area->value("outerHTML"), host::Variant(""));
  EXPECT_EQ(scriptWindow.get(), page.window.get());  // kept after the call

  // Without a document the holder is emptied and the result is "".
  PageDriver unbound(page.desktop);
  // The holder still has the window from the first part, so the last check shows that it was
  // emptied and not merely never filled.
  unbound.setScriptWindow(scriptWindow);
  EXPECT_EQ(unbound.evaluateScript("1+1"), "");
  EXPECT_TRUE(scriptWindow.isEmpty());
}

TEST(FireEvent, PassesTheStoredHandlerAndEmptiesTheCaches) {
  ScriptPage page;
  auto element = MemoryObject::create();
  auto handler = MemoryObject::create();
  // The handler is stored under the event's own name, where the driver looks it up to pass it as
  // the second argument.
  element->set("onclick", host::ObjectHolder(handler));
  std::vector<host::Variant> fired;
  element->method("FireEvent", [&](std::span<const host::Variant> args) -> host::Result<host::Variant> {
    fired.assign(args.begin(), args.end());
    return host::Variant(true);
  });
  page.driver.countElements("div");
  size_t asked = page.document.tagsAsked().size();
  EXPECT_TRUE(page.driver.fireEvent(host::ObjectHolder(element), "onclick"));
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0], host::Variant("onclick"));
  // Compares identity: the very same object must arrive, not an equal one.
  EXPECT_EQ(fired[1].objectValue().get(), handler.get());
  page.driver.countElements("div");
  EXPECT_EQ(page.document.tagsAsked().size(), asked + 1);
  // An empty element holder gives false.
  EXPECT_FALSE(page.driver.fireEvent(host::ObjectHolder(), "onclick"));
}

}  // namespace
}  // namespace page
