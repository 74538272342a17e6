// The document of a window the way a program of the old browser reaches a
// frame of another site, or a frame's own context: IServiceProvider ->
// IWebBrowser2 -> Document.
#pragma once

#include "host/object_holder.h"

namespace test_support {

constexpr const char* kServiceProvider = "{6D5140C1-7436-11CE-8034-00AA006009FA}";
constexpr const char* kWebBrowserApp = "{0002DF05-0000-0000-C000-000000000046}";
constexpr const char* kWebBrowser2 = "{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}";

// Empty when the window gives no browser service.
inline host::ObjectHolder documentThroughBrowser(const host::ObjectHolder& window) {
  host::ObjectHolder provider;
  if (!window.queryInterface(provider, kServiceProvider)) return host::ObjectHolder();
  host::ObjectHolder browser = provider.invokeObject("QueryService", {kWebBrowserApp, kWebBrowser2});
  if (browser.isEmpty()) return host::ObjectHolder();
  return browser.readObject("Document");
}

}  // namespace test_support
