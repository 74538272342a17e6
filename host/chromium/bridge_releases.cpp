#include "host/chromium/bridge_releases.h"

#include <vector>

#include "host/chromium/bridge_compact.h"
#include "host/chromium/bridge_request.h"

namespace host::chromium {

void flushReleasesSoon(const std::shared_ptr<ExecutionContext>& context) {
  if (!context->alive || context->bridgeObjectId.empty()) return;
  auto session = context->session.lock();
  if (!session) return;
  std::vector<int64_t> releases = context->takeReleases();
  if (releases.empty()) return;
  json argument = json::object();
  argument["value"] = json::array({opText(BridgeOp::kReleasesOnly), kWindowHandle, "", json::array(), handleListText(releases)});
  session->post("Runtime.callFunctionOn", {{"objectId", context->bridgeObjectId},
                                           {"functionDeclaration", kRunFunction},
                                           {"arguments", json::array({std::move(argument)})},
                                           {"returnByValue", true},
                                           {"silent", true}});
}

}  // namespace host::chromium
