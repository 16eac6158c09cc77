// The companion's settings: built-in defaults for the demo, then a configuration file, then
// the command line.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "companion/http_server.h"

namespace krugovid::companion {

struct ServerSettings {
  std::string address = "127.0.0.1";  // this machine only
  int port = 8352;
  std::string cert = "demo/certs/server.crt";
  std::string key = "demo/certs/server.key";
  std::string storage = "demo-run/reports";
  std::uintmax_t quota = std::uintmax_t{1} << 30;  // bytes the stored reports may take
  ConnectionLimits limits;
};

/// A command line or configuration file that cannot be used; the message says where and why.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Applies "name = value" lines to `settings`, e.g. "port = 8443"; the names are address,
/// port, cert, key, storage, quota (bytes, or with K, M, G or T for powers of 1024: "1G"),
/// idle_timeout (seconds), max_connections, max_connections_per_address and min_upload_rate
/// (bytes a second, "1K"; 0 for none). Blank lines and lines whose first non-blank character is
/// "#" are skipped. Throws ConfigError naming `source` and the line for an unknown or repeated
/// name, a line without "=", an empty value, or a value that is no good.
void read_config(std::istream& in, const std::string& source, ServerSettings& settings);

struct ServerCommandLine {
  ServerSettings settings;
  bool help = false;
};

/// Reads the arguments after the program name, e.g. {"--config", "/etc/c.conf", "--port", "0"};
/// each setting is an option, with "-" for "_" ("--idle-timeout 10").
/// The file named by --config is read first wherever the option stands; the other options
/// then override it. Throws ConfigError for an unknown option, a missing or bad value, or a
/// configuration file that cannot be read or used.
ServerCommandLine parse_server_command_line(const std::vector<std::string>& args);

/// The text of --help.
std::string server_usage_text();

}  // namespace krugovid::companion
