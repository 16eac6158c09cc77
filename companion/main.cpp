// krugovid-companion: the HTTPS companion server on 127.0.0.1 for the demo: the report
// header page, report uploads and the uploaded reports.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "companion/companion.h"
#include "companion/serve.h"

namespace {

const char kUsage[] =
    "usage: krugovid-companion [--port N] [--cert FILE] [--key FILE] [--storage DIR]\n"
    "  --port N        port on 127.0.0.1 (default 8352; 0 picks a free one)\n"
    "  --cert FILE     server certificate, PEM (default demo/certs/server.crt)\n"
    "  --key FILE      its private key, PEM (default demo/certs/server.key)\n"
    "  --storage DIR   where uploaded reports are kept (default demo-run/reports)\n";

}  // namespace

int main(int argc, char** argv) {
  int port = 8352;
  std::string cert = "demo/certs/server.crt";
  std::string key = "demo/certs/server.key";
  std::string storage = "demo-run/reports";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "krugovid-companion: unknown or incomplete option " << arg << "\n" << kUsage;
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 0 || n > 65535) {
        std::cerr << "krugovid-companion: --port wants 0..65535\n";
        return 2;
      }
      port = static_cast<int>(n);
    } else if (arg == "--cert") {
      cert = value;
    } else if (arg == "--key") {
      key = value;
    } else if (arg == "--storage") {
      storage = value;
    } else {
      std::cerr << "krugovid-companion: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }

  httplib::SSLServer server(cert.c_str(), key.c_str());
  if (!server.is_valid()) {
    std::cerr << "krugovid-companion: cannot load the certificate " << cert << " and key " << key
              << " (demo/make-certs makes them)\n";
    return 1;
  }
  std::unique_ptr<krugovid::companion::ReportStore> store;
  try {
    store = std::make_unique<krugovid::companion::ReportStore>(storage);
  } catch (const std::exception& e) {
    std::cerr << "krugovid-companion: " << e.what() << "\n";
    return 1;
  }
  krugovid::companion::install_companion(server, *store);
  return krugovid::serve_on_loopback(server, port, "krugovid-companion", [&](int bound) {
    std::cout << "krugovid-companion: https://localhost:" << bound << " (reports kept in "
              << storage << ")" << std::endl;
  });
}
