// A small window that keeps a test's QtHost from ending its program (the last
// window destroyed ends it) while tests open and destroy their own windows.
#pragma once

#include <memory>

#include "host/qt/qt_host.h"

namespace host::qt::testing {

inline std::shared_ptr<host::Window> loadKeeperWindow(QtHost& host) {
  host::WindowForm keeper;
  keeper.name = "Keeper";
  keeper.width = keeper.height = 10;
  return host.loadWindow(keeper, {}, false);
}

}  // namespace host::qt::testing
