#include "agent/controller_link.h"

#include "agent/control_names.h"
#include "agent/main_window_io.h"
#include "agent/protocol.h"
#include "agent/text_helpers.h"
#include "base/codepage.h"
#include "base/log.h"
#include "base/task_url.h"

namespace agent {
namespace {

using namespace main_window;

constexpr std::string_view kControllerHost = "127.0.0.1";

// A task whose address is not a web address is refused: a task must not make
// the agent read local files or run script addresses. So is one whose host or
// port does not parse: the browser would refuse it and show nothing new.
// Tasks that lack a field (no address) are not acted on. All are logged and
// get no answer. True when the task may go on.
bool taskAddressUsable(host::Window& mainWindow, const std::string* url) {
  static const std::string kMissingField = base::ansi("任务缺少字段，未执行") + "\r\n";
  static const std::string kRefusedAddress = base::ansi("任务网址不是http或https，未打开") + "\r\n";
  static const std::string kRefusedHost = base::ansi("任务网址的主机或端口无效，未打开") + "\r\n";
  if (!url) {
    appendToLog(mainWindow, kMissingField);
    return false;
  }
  switch (base::taskUrlFault(*url)) {
    case base::TaskUrlFault::kNone:
      return true;
    case base::TaskUrlFault::kNotWebAddress:
      appendToLog(mainWindow, kRefusedAddress);
      return false;
    default:
      appendToLog(mainWindow, kRefusedHost);
      return false;
  }
}

}  // namespace

bool ControllerLink::connect(host::Window& mainWindow) {
  host::TcpClient* client = mainWindow.tcpClient(kClient);
  return client && client->clientConnect(kControllerHost, context_.settings.controllerPort);
}

void ControllerLink::connectFirst(host::Window& mainWindow) {
  static const std::string kConnected = base::ansi("连接成功");
  static const std::string kFailed = base::ansi("连接失败");
  mainWindow.setTimerPeriod(kFirstConnectTimer, 0);
  const bool connected = connect(mainWindow);
  const std::string time = base::dateTimeText(context_.host.currentDateTime());
  if (!connected) {
    appendToLog(mainWindow, time + "\r\n" + kFailed);  // no further attempt
    // The window may not be in view: a person starting the agent by hand, or
    // a service's journal, sees why nothing happens.
    base::standardErrorLog().write("agent: no controller listens on 127.0.0.1:" +
                                   std::to_string(context_.settings.controllerPort) +
                                   "; start the controller (or the farm worker) first, then the agent");
    return;
  }
  appendToLog(mainWindow, time + "\r\n" + kConnected);
  sendToController(mainWindow, registrationMessage(context_.host.processId()));
  mainWindow.setTimerPeriod(kReconnectTimer, kLinkStepMs);
}

void ControllerLink::reconnect(host::Window& mainWindow) {
  mainWindow.setTimerPeriod(kReconnectTimer, 0);
  if (!connect(mainWindow)) {
    mainWindow.setTimerPeriod(kReconnectTimer, kLinkStepMs);
    return;
  }
  sendToController(mainWindow, pollMessage());
  mainWindow.setTimerPeriod(kPollTimer, kLinkStepMs);
  context_.values.pollCount = 0;
}

void ControllerLink::poll(host::Window& mainWindow) {
  mainWindow.setTimerPeriod(kPollTimer, 0);
  ++context_.values.pollCount;
  if (context_.values.pollCount > kPollLimit) {
    mainWindow.setTimerPeriod(kReconnectTimer, kLinkStepMs);
    return;
  }
  sendToController(mainWindow, pollMessage());
  mainWindow.setTimerPeriod(kPollTimer, kLinkStepMs);
}

void ControllerLink::dataArrived(host::Window& mainWindow) {
  host::TcpClient* client = mainWindow.tcpClient(kClient);
  if (!client) return;
  context_.values.pollCount = 0;
  const std::string text = receivedText(client->receivedData());
  appendToLog(mainWindow, text + "\r\n");
  dispatch(mainWindow, messageFields(text));
}

void ControllerLink::dispatch(host::Window& mainWindow, const std::vector<std::string>& fields) {
  switch (messageKind(fields)) {
    case MessageKind::kPoll:
      sendToController(mainWindow, pollMessage());
      break;
    case MessageKind::kLoginState: {
      const std::optional<LoginStateRequest> request = loginStateRequest(fields);
      if (taskAddressUsable(mainWindow, request ? &request->url : nullptr)) loginState_.begin(mainWindow, request->url);
      break;
    }
    case MessageKind::kSearchPage: {
      const std::optional<SearchPageRequest> request = searchPageRequest(fields);
      if (taskAddressUsable(mainWindow, request ? &request->url : nullptr))
        searchPage_.begin(mainWindow, request->url, request->page);
      break;
    }
    case MessageKind::kNone:     // an empty message: logged, nothing to do
    case MessageKind::kUnknown:  // logged only
      break;
  }
}

}  // namespace agent
