#include "controller/farm/status_watch.h"

#include <poll.h>

#include <cerrno>
#include <sstream>

namespace controller::farm {
namespace {

// Home and clear the screen: the next round is drawn over the last.
constexpr const char* kClearScreen = "\x1b[H\x1b[2J";

// Waits `duration`; true when the signal descriptor became readable.
bool signalled(int fd, std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + duration;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, fd >= 0 ? 1 : 0, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

Status watchStatus(const StatusWatchSettings& settings, const StatusRound& round,
                   const std::function<Status()>& reconnect, std::ostream& out) {
  for (bool first = true;; first = false) {
    std::ostringstream text;
    // A connection that broke is made again once; a database that stays
    // away ends the watch as it would end the status.
    if (!round(text).ok()) {
      text.str("");
      if (Status again = reconnect(); !again.ok()) return again;
      if (Status again = round(text); !again.ok()) return again;
    }
    if (settings.redrawInPlace) out << kClearScreen;
    else if (!first) out << "\n";
    out << text.str() << std::flush;
    if (signalled(settings.signalFd, settings.every)) return {};
  }
}

}  // namespace controller::farm
