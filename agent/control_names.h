// Names of the windows' controls, timers and client, as in their forms (UTF-8).
#pragma once

#include <string_view>

namespace agent::main_window {

inline constexpr std::string_view kBrowser = "互联网浏览器1";
inline constexpr std::string_view kResultBox = "编辑框_结果";       // connection results, received messages
inline constexpr std::string_view kSendBox = "编辑框_发送";         // text for the send button
inline constexpr std::string_view kSendButton = "按钮1";
inline constexpr std::string_view kCheckCountLabel = "透明标签1";   // pageCheckCount
inline constexpr std::string_view kTaskPageLabel = "透明标签2";     // targetPage when a task arrives
inline constexpr std::string_view kCheckedPageLabel = "透明标签3";  // targetPage at each page check
inline constexpr std::string_view kLoginButton = "按钮3";
inline constexpr std::string_view kStopButton = "按钮5";
inline constexpr std::string_view kClickHtmlBox = "编辑框2";        // HTML of the last click-mode reply
inline constexpr std::string_view kClickLengthLabel = "透明标签4";
inline constexpr std::string_view kRefreshHtmlBox = "编辑框3";      // HTML last read in refresh mode
inline constexpr std::string_view kRefreshStartLabel = "透明标签5"; // when refresh mode was entered
inline constexpr std::string_view kRefreshReplyLabel = "透明标签6"; // time of the last refresh reply
inline constexpr std::string_view kRefreshLengthLabel = "透明标签7";
inline constexpr std::string_view kUrlBox = "编辑框1";              // address for the navigate button
inline constexpr std::string_view kNavigateButton = "按钮2";
inline constexpr std::string_view kStatusBar = "状态条1";
inline constexpr std::string_view kClient = "客户1";

inline constexpr std::string_view kReconnectTimer = "时钟1";
inline constexpr std::string_view kPollTimer = "时钟2";
inline constexpr std::string_view kLoginStateTimer = "时钟3";
inline constexpr std::string_view kPageCheckTimer = "时钟4";
inline constexpr std::string_view kNextPageTimer = "时钟5";
inline constexpr std::string_view kFirstConnectTimer = "时钟6";
inline constexpr std::string_view kRefreshTimer = "时钟8";
inline constexpr std::string_view kSpareTimer = "时钟9";  // never started

}  // namespace agent::main_window

namespace agent::login_window {

inline constexpr std::string_view kFrame = "外形框1";
inline constexpr std::string_view kBrowser = "互联网浏览器1";
inline constexpr std::string_view kButton = "按钮1";  // no action

inline constexpr std::string_view kAfterClickTimer = "时钟1";
inline constexpr std::string_view kReportTimer = "时钟2";
inline constexpr std::string_view kPageLoadTimer = "时钟3";
inline constexpr std::string_view kQuickLoginTimer = "时钟4";

}  // namespace agent::login_window
