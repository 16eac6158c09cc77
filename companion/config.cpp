/*
 * Builds the server's settings from defaults, an optional file and the command line, in that
 * order, so that a later source overrides an earlier one. File lines and options are both reduced
 * to a setting name and a text value, checked against one list of names and handed to one function
 * that validates and stores the value. That function reports a problem as text, and its callers
 * put the file and line, or the option as typed, in front and throw ConfigError.
 */
#include "companion/config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace krugovid::companion {
namespace {

// Also strips "\r", so files with CRLF line ends read the same. A blank text returns early because
// substr would throw for a start of npos.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Only literal addresses: a host name would send the server to the resolver at start.
bool is_ip_address(const std::string& text) {
  // Sized for the larger IPv6 form, 16 bytes; an IPv4 address fills 4 of them.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// "1073741824", "1024M", "1G" -> 1073741824; nothing for zero, an overflow or anything else.
std::optional<std::uintmax_t> size_in_bytes(const std::string& text) {
  std::uintmax_t value = 0;
  const char* const end = text.data() + text.size();
  // from_chars skips no blanks and takes no sign for an unsigned type, so " 1G" and "-1" are
  // refused here.
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest == text.data() || value == 0) return std::nullopt;
  if (rest == end) return value;
  // At most one character may follow the digits: "1.5G" stops at ".5G" and is refused, as is
  // "1GB".
  if (rest + 1 != end) return std::nullopt;
  const std::string_view units = "KMGT";
  const auto power = units.find(*rest);
  if (power == std::string_view::npos) return std::nullopt;
  // The unit's index plus one is the number of multiplications: K is 0 and runs once, G is 2 and
  // runs three times. The limit is tested before each one, as unsigned overflow would wrap
  // silently. With a 64-bit type, "16777216T" reaches 2^54 before the last step, just above the
  // limit of 2^54 - 1, and gives nothing.
  for (std::size_t i = 0; i <= power; ++i) {
    if (value > std::numeric_limits<std::uintmax_t>::max() / 1024) return std::nullopt;
    value *= 1024;
  }
  return value;
}

constexpr std::uintmax_t kMostConnections = 100000;

// A decimal number from `least` to `most`, digits only.
std::optional<std::uintmax_t> whole_number(const std::string& text, std::uintmax_t least,
                                           std::uintmax_t most) {
  std::uintmax_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  // The test for rest != end refuses trailing text such as "10s"; an empty text already fails in
  // from_chars.
  if (error != std::errc() || rest != end || value < least || value > most) return std::nullopt;
  return value;
}

// Sets one setting; returns an empty text, or what is wrong with the value.
std::string apply(ServerSettings& settings, const std::string& name, const std::string& value) {
  // Each value is checked before it is stored, so a refused one leaves its field as it was. A name
  // without a branch here changes nothing and reports no error, so callers check names against
  // kSettings first, and a new setting needs both an entry there and a branch here.
  if (value.empty()) return "wants a value";
  if (name == "address") {
    if (!is_ip_address(value))
      return "wants an IP address such as 127.0.0.1, not \"" + value + "\"";
    settings.address = value;
  } else if (name == "port") {
    // The order matters: with at most five digits, stoi can neither throw nor overflow, and 99999
    // is the largest number left for the range test.
    if (value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(value) > 65535)
      return "wants 0..65535, not \"" + value + "\"";
    settings.port = std::stoi(value);
  } else if (name == "cert") {
    settings.cert = value;
  } else if (name == "key") {
    settings.key = value;
  } else if (name == "storage") {
    settings.storage = value;
  } else if (name == "quota") {
    const auto bytes = size_in_bytes(value);
    if (!bytes) return "wants a size above 0 such as 1G, 500M or 1048576, not \"" + value + "\"";
    settings.quota = *bytes;
  } else if (name == "idle_timeout") {
    const auto seconds = whole_number(value, 1, 86400);
    if (!seconds) return "wants seconds from 1 to 86400, not \"" + value + "\"";
    settings.limits.idle_timeout = std::chrono::seconds(*seconds);
  } else if (name == "max_connections") {
    const auto count = whole_number(value, 1, kMostConnections);
    if (!count) return "wants 1.." + std::to_string(kMostConnections) + ", not \"" + value + "\"";
    settings.limits.max_connections = static_cast<unsigned>(*count);
  } else if (name == "max_connections_per_address") {
    const auto count = whole_number(value, 1, kMostConnections);
    if (!count) return "wants 1.." + std::to_string(kMostConnections) + ", not \"" + value + "\"";
    settings.limits.max_connections_per_address = static_cast<unsigned>(*count);
  } else if (name == "min_upload_rate") {
    // size_in_bytes refuses zero, so the "0" that turns the minimum off is handled apart.
    const auto rate = value == "0" ? std::optional<std::uintmax_t>(0) : size_in_bytes(value);
    if (!rate) return "wants bytes a second such as 1K or 512, or 0, not \"" + value + "\"";
    settings.limits.min_body_rate = *rate;
  }
  return "";
}

constexpr const char* kSettings[] = {"address",
                                     "port",
                                     "cert",
                                     "key",
                                     "storage",
                                     "quota",
                                     "idle_timeout",
                                     "max_connections",
                                     "max_connections_per_address",
                                     "min_upload_rate"};

bool is_setting(const std::string& name) {
  return std::find(std::begin(kSettings), std::end(kSettings), name) != std::end(kSettings);
}

// "--idle-timeout" -> "idle_timeout"; "" for what is no setting's option.
std::string setting_of_option(const std::string& option) {
  // Underscores are refused so that each option has one spelling: "--idle_timeout" is unknown,
  // though the file uses that name.
  if (!option.starts_with("--") || option.find('_') != std::string::npos) return "";
  std::string name = option.substr(2);
  std::replace(name.begin(), name.end(), '-', '_');
  return is_setting(name) ? name : "";
}

}  // namespace

void read_config(std::istream& in, const std::string& source, ServerSettings& settings) {
  // Covers this one call, so a name may not repeat within the file while an option can still
  // override it.
  std::set<std::string> seen;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = source + ":" + std::to_string(number) + ": ";
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first "=", so a value may hold more of them: "storage = /a=b" gives "/a=b". A
    // "#" after the value is part of it, not a comment.
    const auto eq = line.find('=');
    if (eq == std::string::npos) throw ConfigError(where + "expected \"name = value\"");
    const std::string name = trim(line.substr(0, eq));
    if (!is_setting(name)) throw ConfigError(where + "unknown setting \"" + name + "\"");
    if (!seen.insert(name).second) throw ConfigError(where + name + " is set twice");
    // Lines are applied as they are read, so when a later one throws, the earlier ones have
    // already changed `settings`.
    if (const std::string wrong = apply(settings, name, trim(line.substr(eq + 1))); !wrong.empty())
      throw ConfigError(where + name + " " + wrong);
  }
  // getline also stops at the normal end of the input; only bad() tells a read error from that.
  if (in.bad()) throw ConfigError(source + ": cannot be read");
}

ServerCommandLine parse_server_command_line(const std::vector<std::string>& args) {
  ServerCommandLine line;
  struct Given {
    std::string option, name, value;
  };
  std::vector<Given> options;
  std::string config;
  // Looked for before anything else, so help wins over wrong arguments and no file is opened; the
  // settings returned are the defaults.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      return line;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string name = setting_of_option(arg);
    if (arg != "--config" && name.empty()) throw ConfigError("unknown option \"" + arg + "\"");
    // The next argument is taken as the value whatever it looks like: in "--port --cert" the port
    // gets "--cert" and apply refuses it.
    if (i + 1 >= args.size()) throw ConfigError(arg + " wants a value");
    if (arg == "--config") {
      if (!config.empty()) throw ConfigError("--config is given twice");
      config = args[++i];
    } else {
      // Held back until the file has been read; `arg` still refers to the option itself after ++i
      // moves to the value.
      options.push_back({arg, name, args[++i]});
    }
  }
  if (!config.empty()) {
    std::ifstream file(config);
    if (!file) throw ConfigError(config + ": cannot be opened: " + std::strerror(errno));
    read_config(file, config, line.settings);
  }
  // Applied in the order given, so the last of a repeated option wins.
  for (const Given& given : options) {
    if (const std::string wrong = apply(line.settings, given.name, given.value); !wrong.empty())
      throw ConfigError(given.option + " " + wrong);
  }
  return line;
}

std::string server_usage_text() {
  // Default settings fill in most of the defaults shown, so the help follows a change in config.h.
  // The quota's "1G" is written out in the text and has to be changed by hand together with the
  // field. The upload rate is divided by 1024 in whole numbers, so a default that is no multiple
  // of 1024 would show rounded down.
  const ServerSettings defaults;
  const ConnectionLimits& limits = defaults.limits;
  return "Usage: krugovid-companion [--config FILE] [OPTION]...\n"
         "The HTTPS companion server of krugovid: it serves the header page that krugovid's\n"
         "reports begin with, takes report uploads and serves the uploaded reports.\n"
         "\n"
         "Options:\n"
         "  --config FILE   read the settings from FILE first; the options below override it\n"
         "  --address IP    the address to listen on (default " +
         defaults.address +
         ": this machine only)\n"
         "  --port N        the port (default " +
         std::to_string(defaults.port) +
         "; 0 picks a free one)\n"
         "  --cert FILE     the server certificate, PEM (default " +
         defaults.cert +
         ")\n"
         "  --key FILE      its private key, PEM (default " +
         defaults.key +
         ")\n"
         "  --storage DIR   where uploaded reports are kept, made when missing (default " +
         defaults.storage +
         ")\n"
         "  --quota SIZE    how much the kept reports may take, in bytes or with K, M, G or T\n"
         "                  (default 1G); past it an upload is refused with 507\n"
         "\n"
         "Limits on clients:\n"
         "  --idle-timeout SECONDS\n"
         "                  close a connection that sends and takes nothing for so long: a\n"
         "                  slow request, a stalled upload or download, an idle kept-alive\n"
         "                  connection (default " +
         std::to_string(limits.idle_timeout.count()) +
         ")\n"
         "  --max-connections N\n"
         "                  connections at once; past it new ones wait (default " +
         std::to_string(limits.max_connections) +
         ")\n"
         "  --max-connections-per-address N\n"
         "                  connections at once from one IP address; past it new ones are\n"
         "                  closed (default " +
         std::to_string(limits.max_connections_per_address) +
         ")\n"
         "  --min-upload-rate RATE\n"
         "                  bytes a second an upload must average after its first " +
         std::to_string(limits.body_grace.count()) +
         " s, or be\n"
         "                  cut; with K or M, or 0 for no minimum (default " +
         std::to_string(limits.min_body_rate / 1024) +
         "K)\n"
         "  --help          show this text\n"
         "\n"
         "The configuration file holds lines \"name = value\" with the names address, port,\n"
         "cert, key, storage, quota, idle_timeout, max_connections,\n"
         "max_connections_per_address and min_upload_rate, as the options above; lines\n"
         "starting with # are comments.\n"
         "Relative paths are taken from the working directory.\n"
         "TLS: TLS 1.2 and 1.3 with forward-secret AEAD suites only, in the server's order.\n"
         "The server stops on SIGINT or SIGTERM.\n";
}

}  // namespace krugovid::companion
