// ExecutionContext: one JavaScript context (the main world of one frame's
// document) as the remote objects of that document see it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/chromium/cdp_session.h"
#include "host/chromium/early_install.h"

namespace host::chromium {

class PageTarget;

// Created by the page target when Runtime.executionContextCreated arrives;
// `alive` turns false on the I/O thread the moment the context is destroyed,
// cleared, its session detaches, its renderer crashes or the browser dies, so
// remote objects can tell at once (and cheaply) that their page is gone.
// bridgeObjectId is used on the GUI thread only; earlyInstall hands the reply
// of an install posted on the I/O thread over to it.
struct ExecutionContext {
  std::weak_ptr<Session> session;
  std::string sessionId;
  int id = 0;
  std::string uniqueId;  // unique across processes, unlike `id`
  std::string frameId;
  std::weak_ptr<PageTarget> page;
  std::atomic<bool> alive{true};

  // The bridge object of this context (Runtime object id), "" until installed.
  std::string bridgeObjectId;
  // The install posted when the context appeared (the main world of a page's
  // top frame), until the first call takes its reply.
  EarlyInstall earlyInstall;
  // Installs sent by calls into the context (none posted early, or that one
  // failed). For tests and the benchmark.
  std::atomic<int> lazyInstalls{0};

  // I/O thread: the context is destroyed, cleared, crashed or its session
  // ended.
  void markGone() {
    alive = false;
    earlyInstall.contextGone();
  }

  // Handles released by their holders, sent with the next call into the
  // context (or on their own once there are many).
  void addRelease(int64_t handle) {
    std::lock_guard<std::mutex> lock(releaseMutex);
    releases.push_back(handle);
  }
  std::vector<int64_t> takeReleases() {
    std::lock_guard<std::mutex> lock(releaseMutex);
    std::vector<int64_t> taken;
    taken.swap(releases);
    return taken;
  }
  size_t pendingReleases() {
    std::lock_guard<std::mutex> lock(releaseMutex);
    return releases.size();
  }

 private:
  std::mutex releaseMutex;  // guards: releases
  std::vector<int64_t> releases;
};

}  // namespace host::chromium
