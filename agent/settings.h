// AgentSettings: what the agent program takes from its command line.
#pragma once

#include <string>

namespace agent {

struct AgentSettings {
  // Origins of the marketplace's search page and member login page, without a
  // trailing slash. The search page is <searchOrigin>/search?q=123, the login
  // page <loginOrigin>/member/login.jhtml.
  std::string searchOrigin = "https://s.taobao.com";
  std::string loginOrigin = "https://login.taobao.com";
  // The controller always listens on 127.0.0.1; a farm worker gives its own port.
  int controllerPort = 10052;
};

}  // namespace agent
