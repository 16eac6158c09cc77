// krugovid-companion: the HTTPS companion server: the report header page, report uploads and
// the uploaded reports. It listens on 127.0.0.1 unless its settings name another address.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "companion/companion.h"
#include "companion/config.h"
#include "companion/stop_signals.h"

namespace {

using namespace krugovid::companion;

// The whole of a small file, or nothing; `why` says what went wrong.
std::optional<std::string> read_small_file(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Each connection may hold a socket and a file (an upload or a report) open: the limit on
// open files is raised as far as the system lets, else fewer connections are served.
unsigned connections_the_files_allow(unsigned wanted) {
  constexpr rlim_t kOthers = 64;  // the listener, epoll, logs, libraries
  const rlim_t needed = 2 * rlim_t{wanted} + kOthers;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
  if (limit.rlim_cur < needed) {
    rlimit raised = limit;
    raised.rlim_cur = std::min(needed, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur >= needed) return wanted;
  return static_cast<unsigned>(
      std::max<rlim_t>(1, (limit.rlim_cur - std::min(limit.rlim_cur, kOthers)) / 2));
}

}  // namespace

int main(int argc, char** argv) {
  ServerCommandLine line;
  try {
    line = parse_server_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ConfigError& e) {
    std::cerr << "krugovid-companion: " << e.what() << "\nTry \"krugovid-companion --help\".\n";
    return 2;
  }
  if (line.help) {
    std::cout << server_usage_text();
    return 0;
  }
  const ServerSettings& settings = line.settings;

  ServerOptions options;
  std::string why;
  const auto cert = read_small_file(settings.cert, why);
  const auto key = cert ? read_small_file(settings.key, why) : std::nullopt;
  try {
    if (!cert || !key) throw ServerError(why);
    check_certificate(*cert, *key);
  } catch (const ServerError& e) {
    std::cerr << "krugovid-companion: cannot load the certificate " << settings.cert << " and key "
              << settings.key << ": " << e.what()
              << " (scripts/make-certs makes them for the demo)\n";
    return 1;
  }
  options.address = settings.address;
  options.port = settings.port;
  options.cert_pem = *cert;
  options.key_pem = *key;
  options.limits = settings.limits;
  options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  const unsigned allowed = connections_the_files_allow(options.limits.max_connections);
  if (allowed < options.limits.max_connections) {
    std::cerr << "krugovid-companion: the limit on open files allows " << allowed
              << " connections at once, not " << options.limits.max_connections
              << " (LimitNOFILE in the service, ulimit -n by hand)\n";
    options.limits.max_connections = allowed;
  }

  std::unique_ptr<ReportStore> store;
  try {
    store = std::make_unique<ReportStore>(settings.storage, settings.quota);
  } catch (const std::exception& e) {
    std::cerr << "krugovid-companion: " << e.what() << "\n";
    return 1;
  }

  // The stop signals wait for the main thread, blocked in every thread the server makes.
  const sigset_t stop_signals = krugovid::block_stop_signals();

  std::unique_ptr<HttpServer> server;
  try {
    server = std::make_unique<HttpServer>(options, companion_router(*store));
  } catch (const ServerError& e) {
    std::cerr << "krugovid-companion: " << e.what() << "\n";
    return 1;
  }
  // The demo certificate names localhost, so a loopback server announces that name.
  const std::string host = settings.address == "127.0.0.1" ? "localhost"
                           : settings.address.find(':') != std::string::npos
                               ? "[" + settings.address + "]"
                               : settings.address;
  std::cout << "krugovid-companion: https://" << host << ":" << server->port()
            << " (reports kept in " << settings.storage << ")" << std::endl;
  int signal = 0;
  sigwait(&stop_signals, &signal);
  server.reset();
  return 0;
}
