// krugovid-demo-site's command line: where to serve, what network to generate, and whether to
// write a warm page cache instead of serving.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "demo/site/demo_site.h"
#include "demo/site/world.h"

namespace krugovid::demo {

extern const char kUsage[];

/// A bad option; the message names it and says what it wants.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  int port = 8351;
  WorldOptions world{400, 1};
  SiteOptions site;
  std::string write_cache;  // a folder to write the pages into; empty to serve
  bool help = false;
};

/// Reads the arguments that follow the program's name; throws UsageError.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace krugovid::demo
