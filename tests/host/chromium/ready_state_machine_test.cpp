// The ready state worked out from event sequences as Chromium sends them for
// each kind of navigation, with no browser: it must read 1 from the request
// until the new document has loaded, never 4 from the old document.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/chromium/ready_state_machine.h"

namespace {

using host::chromium::json;
using host::chromium::ReadyStateMachine;
using host::chromium::Reply;

// The frame id the machine is built with. Events under another id, such as "CHILD", stand for
// subframes and must not move the state.
constexpr const char* kMain = "MAIN";

// One input of the machine and the ready state expected right after it.
struct Step {
  // Selects the machine call that Harness::feed makes. A reload answer is a kind of its own
  // because it brings no loader or error to look at.
  enum class Kind { kRequest, kNavigateAnswer, kReloadAnswer, kEvent, kCrash } kind;
  std::string method;  // Event
  json params;         // Event: params; NavigateAnswer: the result
  bool refused = false;  // NavigateAnswer: an error answer
  // Compared after the step has been fed. The loops that only prepare a state ignore it.
  int expected = 0;
};

Step request(int expected) { return {Step::Kind::kRequest, "", {}, false, expected}; }
Step answer(const std::string& loader, int expected, json extra = json::object()) {
  json result = {{"frameId", kMain}};
  if (!loader.empty()) result["loaderId"] = loader;
  result.update(extra);
  return {Step::Kind::kNavigateAnswer, "", result, false, expected};
}
Step refusedAnswer(int expected) { return {Step::Kind::kNavigateAnswer, "", {}, true, expected}; }
Step reloadAnswer(int expected) { return {Step::Kind::kReloadAnswer, "", {}, false, expected}; }
Step event(std::string method, json params, int expected) {
  return {Step::Kind::kEvent, std::move(method), std::move(params), false, expected};
}
Step started(const std::string& loader, int expected, const std::string& type = "differentDocument") {
  return event("Page.frameStartedNavigating", {{"frameId", kMain}, {"loaderId", loader}, {"navigationType", type}},
               expected);
}
Step committed(const std::string& loader, int expected, const std::string& frame = kMain) {
  json f = {{"id", frame}, {"loaderId", loader}};
  if (frame != kMain) f["parentId"] = kMain;
  return event("Page.frameNavigated", {{"frame", f}}, expected);
}
Step committedBlank(const std::string& loader, int expected) {
  return event("Page.frameNavigated", {{"frame", {{"id", kMain}, {"loaderId", loader}, {"url", "about:blank"}}}},
               expected);
}
Step committedErrorPage(const std::string& loader, int expected) {
  return event("Page.frameNavigated",
               {{"frame", {{"id", kMain}, {"loaderId", loader}, {"url", "chrome-error://chromewebdata/"},
                           {"unreachableUrl", "http://exa%20mple.com/"}}}},
               expected);
}
Step loaded(const std::string& loader, int expected, const std::string& frame = kMain) {
  return event("Page.lifecycleEvent", {{"frameId", frame}, {"loaderId", loader}, {"name", "load"}}, expected);
}
Step response(const std::string& loader, int status, int expected, const std::string& frame = kMain,
              const std::string& type = "Document") {
  return event("Network.responseReceived",
               {{"frameId", frame}, {"loaderId", loader}, {"type", type}, {"response", {{"status", status}}}},
               expected);
}
Step stopped(int expected) { return event("Page.frameStoppedLoading", {{"frameId", kMain}}, expected); }
Step crash(int expected) { return {Step::Kind::kCrash, "", {}, false, expected}; }

// Feeds the steps; answers go to our requests in the order they were made,
// the blank document asked for after a refusal included.
class Harness {
 public:
  // The blank document's loader is made known before any request, so that its own load event can
  // be told from the load of a requested page.
  Harness() : machine_(kMain) { machine_.setInitialLoader("BLANK"); }
  ReadyStateMachine& machine() { return machine_; }

  void feed(const Step& step) {
    switch (step.kind) {
      // requested() returns the id that the matching answer must hand back. Ids wait in the queue,
      // so two requests in a row are answered oldest first.
      case Step::Kind::kRequest: requests_.push_back(machine_.requested()); break;
      case Step::Kind::kNavigateAnswer: {
        Reply reply;
        if (step.refused) {
          reply.error = host::AutomationError::kScriptException;
          reply.message = "Cannot navigate to invalid URL";
        } else {
          reply.result = step.params;
        }
        // An answer with nothing waiting is passed on with id 0.
        uint64_t request = requests_.empty() ? 0 : requests_.front();
        if (!requests_.empty()) requests_.pop_front();
        // True means that the machine wants a blank document after a refusal. That navigation gets
        // a 0 in the queue: in the refused sequence the refusal pops the request's id and pushes
        // 0, and the answer for "B1" then pops that 0.
        if (machine_.navigateAnswered(request, reply)) requests_.push_back(0);
        break;
      }
      case Step::Kind::kReloadAnswer:
        // A reload was queued by request() too. Leaving its id in the queue would pair it with the
        // next navigation's answer.
        if (!requests_.empty()) requests_.pop_front();
        machine_.reloadAnswered();
        break;
      case Step::Kind::kEvent: machine_.pageEvent(step.method, step.params); break;
      case Step::Kind::kCrash: machine_.crashed(); break;
    }
  }

 private:
  ReadyStateMachine machine_;
  std::deque<uint64_t> requests_;
};

// One row of the table below. An error left at "" demands that no failure is reported at the end.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
  std::string error = "";  // what navigationError() says at the end
};

TEST(ReadyStateMachine, FollowsEachKindOfNavigation) {
  // Every sequence starts on a loaded page "L0" (the first request, its
  // commit and load), then runs its own steps.
  const Sequence sequences[] = {
      {"navigation committed, answer before its events",
       {request(1), answer("L1", 1), started("L1", 1), committed("L1", 1), loaded("L1", 4)}},
      {"navigation committed, events before the answer",
       {request(1), started("L1", 1), committed("L1", 1), loaded("L1", 1), answer("L1", 4)}},
      {"load of the old document while the new one is on its way",
       {request(1), started("L1", 1), loaded("L0", 1), committed("L1", 1), answer("L1", 1), loaded("L1", 4)}},
      {"refused before anything started: a blank document replaces the old one",
       {request(1), refusedAnswer(1), started("B1", 1), committedBlank("B1", 1), answer("B1", 1), loaded("B1", 4)},
       "Cannot navigate to invalid URL"},
      {"failed request commits an error page",
       {request(1), started("E1", 1), answer("E1", 1, {{"errorText", "net::ERR_NAME_NOT_RESOLVED"}}),
        committedErrorPage("E1", 1), loaded("E1", 4)},
       "net::ERR_NAME_NOT_RESOLVED"},
      {"error page committed before the answer, then its own reload that commits nothing",
       {request(1), started("E1", 1), committedErrorPage("E1", 1), loaded("E1", 1),
        answer("E1", 4, {{"errorText", "net::ERR_CONNECTION_REFUSED"}}), started("E2", 1, "reload"), stopped(4)},
       "net::ERR_CONNECTION_REFUSED"},
      {"HTTP 204 commits nothing",
       {request(1), started("N1", 1), answer("N1", 1, {{"errorText", "net::ERR_ABORTED"}}), stopped(4)},
       "net::ERR_ABORTED"},
      {"download commits nothing",
       {request(1), started("D1", 1), answer("D1", 1, {{"errorText", "net::ERR_ABORTED"}, {"isDownload", true}}),
        stopped(4), event("Page.downloadWillBegin", {{"frameId", kMain}}, 4)},
       "net::ERR_ABORTED (download)"},
      {"replaced by a second navigation: the first one's abort is not the outcome",
       {request(1), started("L1", 1), request(1), answer("L1", 1, {{"errorText", "net::ERR_ABORTED"}}),
        started("L2", 1), committed("L2", 1), answer("L2", 1), loaded("L2", 4)}},
      {"a failure, then a navigation of the page's own that commits",
       {request(1), started("N1", 1), answer("N1", 1, {{"errorText", "net::ERR_ABORTED"}}), stopped(4),
        event("Page.frameRequestedNavigation", {{"frameId", kMain}, {"disposition", "currentTab"}}, 1),
        started("L2", 1), committed("L2", 1), loaded("L2", 4)}},
      {"script redirect in the head starts another navigation",
       {request(1), started("L1", 1), answer("L1", 1), committed("L1", 1),
        event("Page.frameRequestedNavigation", {{"frameId", kMain}, {"disposition", "currentTab"}}, 1),
        started("L2", 1), loaded("L1", 1), committed("L2", 1), loaded("L2", 4)}},
      {"click-started navigation",
       {event("Page.frameRequestedNavigation", {{"frameId", kMain}, {"disposition", "currentTab"}}, 1),
        started("L1", 1), committed("L1", 1), loaded("L1", 4)}},
      {"click-started navigation that fails",
       {event("Page.frameRequestedNavigation", {{"frameId", kMain}, {"disposition", "currentTab"}}, 1),
        started("E1", 1), committedErrorPage("E1", 1), loaded("E1", 4)},
       "error page for http://exa%20mple.com/"},
      {"the server answers with an HTTP error: its document commits, and is no page",
       {request(1), started("H1", 1), response("H1", 404, 1), answer("H1", 1), committed("H1", 1), loaded("H1", 4)},
       "HTTP 404"},
      {"the status heard after the commit",
       {request(1), started("H1", 1), answer("H1", 1), committed("H1", 1), response("H1", 500, 1), loaded("H1", 4)},
       "HTTP 500"},
      {"an HTTP error, then a page of the page's own",
       {request(1), started("H1", 1), response("H1", 404, 1), committed("H1", 1), answer("H1", 1), loaded("H1", 4),
        event("Page.frameRequestedNavigation", {{"frameId", kMain}, {"disposition", "currentTab"}}, 1),
        started("L2", 1), response("L2", 200, 1), committed("L2", 1), loaded("L2", 4)}},
      {"errors of a frame's document, an image or an earlier document are not the page's",
       {request(1), started("L1", 1), response("L0", 410, 1), response("L1", 200, 1), committed("L1", 1),
        response("F1", 404, 1, "CHILD"), response("L1", 404, 1, kMain, "Image"), answer("L1", 1), loaded("L1", 4)}},
      {"link to a new tab does not touch this page",
       {event("Page.frameRequestedNavigation", {{"frameId", kMain}, {"disposition", "newTab"}}, 4)}},
      {"reload", {request(1), started("R1", 1, "reload"), reloadAnswer(1), committed("R1", 1), loaded("R1", 4)}},
      {"hash change: same document, no load", {request(1), answer("", 4), started("L0", 4, "sameDocument")}},
      {"frames do not decide", {committed("F1", 4, "CHILD"), loaded("F1", 4, "CHILD")}},
      {"crash, then a navigation brings it back",
       {crash(0), request(0), started("L1", 0), committed("L1", 1), answer("L1", 1), loaded("L1", 4)}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    Harness harness;
    ReadyStateMachine& machine = harness.machine();
    ASSERT_EQ(machine.readyState(), 0);
    for (const Step& step : {request(1), started("L0", 1), committed("L0", 1), answer("L0", 1), loaded("L0", 4)})
      harness.feed(step);
    ASSERT_EQ(machine.readyState(), 4);
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      harness.feed(sequence.steps[i]);
      EXPECT_EQ(machine.readyState(), sequence.steps[i].expected) << "after step " << i;
    }
    EXPECT_EQ(machine.navigationError(), sequence.error);
  }
}

// The new request alone has to clear the error, before any event or answer arrives for it.
// Otherwise a caller asking right after navigating would read the failure of the navigation
// before.
TEST(ReadyStateMachine, ANewRequestForgetsTheLastFailure) {
  Harness harness;
  for (const Step& step : {request(1), started("N1", 1), answer("N1", 1, {{"errorText", "net::ERR_ABORTED"}}),
                           stopped(4)})
    harness.feed(step);
  ASSERT_EQ(harness.machine().navigationError(), "net::ERR_ABORTED");
  harness.feed(request(1));
  EXPECT_EQ(harness.machine().navigationError(), "");
}

// Without a request, a load of the initial loader and a stop must both leave the state at 0.
// Reading 4 here would present the blank start document as a finished page.
TEST(ReadyStateMachine, TheInitialBlankPageIsNotAPage) {
  Harness harness;
  for (const Step& step : {loaded("BLANK", 0), stopped(0)}) {
    harness.feed(step);
    EXPECT_EQ(harness.machine().readyState(), step.expected);
  }
}

}  // namespace
