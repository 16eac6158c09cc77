// krugovid-demo-site: a generated social network on 127.0.0.1 for trying krugovid.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "companion/serve.h"
#include "demo/site/demo_site.h"

namespace {

const char kUsage[] =
    "usage: krugovid-demo-site [--port N] [--size N] [--seed N] [--rate-limit N]\n"
    "  --port N        port on 127.0.0.1 (default 8351; 0 picks a free one)\n"
    "  --size N        number of people (default 400)\n"
    "  --seed N        seed of the generated network (default 1)\n"
    "  --rate-limit N  answer every Nth page request with the rate-limit page (default 0: never)\n";

long number(const std::string& option, const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0) {
    std::cerr << "krugovid-demo-site: " << option << " wants a whole number\n" << kUsage;
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8351;
  long size = 400;
  unsigned long seed = 1;
  krugovid::demo::SiteOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "krugovid-demo-site: unknown or incomplete option " << arg << "\n" << kUsage;
      return 2;
    }
    const char* value = argv[++i];
    if (arg == "--port") {
      port = static_cast<int>(number(arg, value));
    } else if (arg == "--size") {
      size = number(arg, value);
    } else if (arg == "--seed") {
      seed = static_cast<unsigned long>(number(arg, value));
    } else if (arg == "--rate-limit") {
      options.rate_limit = static_cast<int>(number(arg, value));
    } else {
      std::cerr << "krugovid-demo-site: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (size < 2 || size > 10000 || port > 65535) {
    std::cerr << "krugovid-demo-site: --size must be 2..10000 and --port 0..65535\n";
    return 2;
  }

  krugovid::demo::DemoSite site(krugovid::demo::make_world(static_cast<int>(size), seed), options);
  httplib::Server server;
  site.install(server);
  return krugovid::serve_on_loopback(server, port, "krugovid-demo-site", [&](int bound) {
    std::cout << "krugovid-demo-site: http://127.0.0.1:" << bound << " (" << size
              << " people, seed " << seed << ")\n"
              << "  e-mail:   " << krugovid::demo::kDemoEmail << "\n"
              << "  password: " << krugovid::demo::kDemoPassword << std::endl;
  });
}
