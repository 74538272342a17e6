#include "bench/support/playwright_side.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace bench {

std::string playwrightScript() { return BENCH_SOURCE_DIR "/playwright_side.cjs"; }

PlaywrightSide::PlaywrightSide(const std::string& folder, const std::string& executable) {
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0) {
    error_ = "no pipe";
    return;
  }
  if (::pipe(fromChild) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    error_ = "no pipe";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(toChild[0], 0);
    ::dup2(fromChild[1], 1);
    ::close(toChild[0]);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::close(fromChild[1]);
    std::string script = playwrightScript();
    ::execlp("node", "node", script.c_str(), folder.c_str(), executable.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (pid_ < 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    error_ = "fork failed";
    return;
  }
  to_ = ::fdopen(toChild[1], "w");
  from_ = ::fdopen(fromChild[0], "r");
  // The first answer comes once the browser is up.
  if (processId() <= 0 && error_.empty()) error_ = "Playwright did not start its browser";
}

PlaywrightSide::~PlaywrightSide() {
  if (pid_ <= 0) return;
  if (error_.empty()) request({{"op", "quit"}});
  if (to_) std::fclose(to_);
  if (from_) std::fclose(from_);
  // Playwright closes its browser on quit or when its input ends.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

nlohmann::json PlaywrightSide::request(const nlohmann::json& message) {
  if (!to_ || !from_) return {};
  std::string line = message.dump() + "\n";
  std::fputs(line.c_str(), to_);
  std::fflush(to_);
  std::string answer;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, from_)) {
    answer += buffer;
    if (!answer.empty() && answer.back() == '\n') break;
  }
  nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error_ = "Playwright gave no answer";
    return {};
  }
  if (parsed.contains("error")) error_ = parsed["error"].get<std::string>();
  return parsed;
}

pid_t PlaywrightSide::processId() {
  nlohmann::json answer = request({{"op", "pid"}});
  return answer.contains("pid") ? answer["pid"].get<pid_t>() : -1;
}

}  // namespace bench
