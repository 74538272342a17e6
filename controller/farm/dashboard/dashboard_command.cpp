#include "controller/farm/dashboard/dashboard_command.h"

#include <poll.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/net/signal_watch.h"
#include "controller/farm/farm_fault.h"
#include "controller/farm/dashboard/dashboard_server.h"
#include "controller/farm/farm_schema.h"
#include "controller/farm/pg_connection.h"

namespace controller::farm {
namespace {

// "HOST:PORT", "[V6]:PORT"; false when it is neither.
bool splitListen(const std::string& listen, std::string& host, int& port) {
  const size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string digits = listen.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(digits);
  return port <= 65535;
}

// The token: the file's first line, at least 16 characters.
StatusOr<std::string> readToken(const std::string& file) {
  std::ifstream in(file);
  if (!in) return Status::usage("cannot read the token file " + file);
  std::string token;
  std::getline(in, token);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  if (token.size() < 16) return Status::usage("the token in " + file + " is shorter than 16 characters");
  return token;
}

}  // namespace

Status runDashboard(const FarmOptions& options, std::ostream& out) {
  DashboardSettings settings;
  settings.db = options.db;
  if (!splitListen(options.listen, settings.host, settings.port)) {
    return farmFault(StatusKind::kUsage, "--listen takes HOST:PORT, such as 127.0.0.1:8080");
  }
  if (!options.tokenFile.empty()) {
    StatusOr<std::string> token = readToken(options.tokenFile);
    if (!token.ok()) return farmFault(token.status());
    settings.token = std::move(*token);
  }
  if (settings.token.empty() && !isLoopbackHost(settings.host)) {
    return farmFault(StatusKind::kUsage, "the dashboard listens on " + settings.host +
                                             " only with --token-file FILE (its actions change the farm); without it, "
                                             "it listens on 127.0.0.1");
  }
  {
    PgConnection db;
    Status status = db.open(options.db);
    if (status.ok()) status = checkSchema(db);
    if (!status.ok()) return farmFault(status);
  }
  base::SignalWatch signals;  // before any thread starts, so that all of them block the signals
  DashboardServer server(settings);
  if (Status bound = server.bind(); !bound.ok()) return farmFault(bound);
  const bool v6 = settings.host.find(':') != std::string::npos;
  out << "dashboard at http://" << (v6 ? "[" + settings.host + "]" : settings.host) << ":" << server.port() << "/"
      << std::endl;
  std::thread stopper([&] {
    pollfd wait{signals.fd(), POLLIN, 0};
    while (::poll(&wait, 1, -1) < 0) {
    }
    signals.take();
    server.stop();
  });
  server.run();
  // run() also ends when listening fails; the stopper then still waits.
  if (stopper.joinable()) {
    ::raise(SIGTERM);
    stopper.join();
  }
  return {};
}

}  // namespace controller::farm
