// The names by which the page driver finds the browser's document and asks
// objects for interfaces, spelled as the platform spells them, and the one
// rule by which interface ids compare.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The class of the browser control's rendering window (compared byte for
// byte, letter case included).
inline constexpr std::string_view kRenderingWindowClass = "Internet Explorer_Server";
// The registered message that asks the rendering window for its document.
inline constexpr std::string_view kGetObjectMessage = "WM_HTML_GETOBJECT";

// Interface ids, in the braced text form that CLSIDFromString reads.
namespace iid {
inline constexpr std::string_view kUnknown = "{00000000-0000-0000-C000-000000000046}";
inline constexpr std::string_view kDispatch = "{00020400-0000-0000-C000-000000000046}";
inline constexpr std::string_view kDispatchEx = "{A6EF9860-C720-11D0-9337-00A0C90DCAA9}";
inline constexpr std::string_view kHtmlDocument = "{626FC520-A41E-11CF-A731-00A0C9082637}";
inline constexpr std::string_view kHtmlDocument2 = "{332C4425-26CB-11D0-B483-00C04FD90119}";
inline constexpr std::string_view kHtmlDocument3 = "{3050F485-98B5-11CF-BB82-00AA00BDCE0B}";
inline constexpr std::string_view kHtmlElement = "{3050F1FF-98B5-11CF-BB82-00AA00BDCE0B}";
inline constexpr std::string_view kHtmlWindow2 = "{332C4427-26CB-11D0-B483-00C04FD90119}";
inline constexpr std::string_view kServiceProvider = "{6D5140C1-7436-11CE-8034-00AA006009FA}";
// IWebBrowserApp, also the service id under which a frame's browser is asked for.
inline constexpr std::string_view kWebBrowserApp = "{0002DF05-0000-0000-C000-000000000046}";
inline constexpr std::string_view kWebBrowser2 = "{D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}";
}  // namespace iid

// The 16 bytes of the GUID that a braced text
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" names, hex digits of either case,
// as CLSIDFromString reads it: Data1, Data2 and Data3 little-endian, Data4 as
// written. "" for any other text, also one without the braces.
std::string guidBytes(std::string_view text);

// True when both texts name the same GUID as guidBytes reads them, so that
// letter case does not count; a text that names no GUID matches nothing.
bool sameInterfaceId(std::string_view a, std::string_view b);

}  // namespace host
