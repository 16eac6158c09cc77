// krugovid-companion: the HTTPS companion server: the report header page, report uploads and
// the uploaded reports. It listens on 127.0.0.1 unless its settings name another address.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "companion/config.h"
#include "companion/serve.h"

int main(int argc, char** argv) {
  using namespace krugovid::companion;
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

  httplib::SSLServer server(settings.cert.c_str(), settings.key.c_str());
  if (!server.is_valid()) {
    std::cerr << "krugovid-companion: cannot load the certificate " << settings.cert << " and key "
              << settings.key << " (scripts/make-certs makes them for the demo)\n";
    return 1;
  }
  std::unique_ptr<ReportStore> store;
  try {
    store = std::make_unique<ReportStore>(settings.storage, settings.quota);
  } catch (const std::exception& e) {
    std::cerr << "krugovid-companion: " << e.what() << "\n";
    return 1;
  }
  install_companion(server, *store);
  // The demo certificate names localhost, so a loopback server announces that name.
  const std::string host = settings.address == "127.0.0.1" ? "localhost"
                           : settings.address.find(':') != std::string::npos
                               ? "[" + settings.address + "]"
                               : settings.address;
  return krugovid::serve_on(
      server, settings.address, settings.port, "krugovid-companion", [&](int bound) {
        std::cout << "krugovid-companion: https://" << host << ":" << bound << " (reports kept in "
                  << settings.storage << ")" << std::endl;
      });
}
