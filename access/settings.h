// The run's settings: where the site and the companion server are, and how long to pause.
#pragma once

#include <string>

namespace krugovid {

struct Settings {
  /// Scheme and host (and port) of the social network, no trailing "/".
  std::string network_base = "http://127.0.0.1:8351";
  /// The companion server; must be https.
  std::string companion_base = "https://localhost:8352";
  /// Shown in the error text of a failed run.
  std::string bug_report = "krugovid-bugs@localhost";
  /// Extra CA certificates (PEM) trusted beside the system's; empty for none.
  std::string ca_file;
  /// The upload carries pseudonyms instead of names and ids, and no link to the site.
  bool anonymous_upload = false;
  /// No request at all: the pages come from the cache alone, the header page is the one
  /// built into the program, and nothing is uploaded.
  bool cache_only = false;
  /// Multiplies every pause; 0 means no pause at all.
  double pause_scale = 1.0;
  /// Seconds a request waits for its connection.
  long connect_timeout = 30;
  /// A transfer that moves less than `low_speed_limit` bytes per second for `stall_timeout`
  /// seconds is given up: a page that trickles in fails its attempt instead of holding the
  /// run. Real pages of 80 KB come in well under a second.
  long low_speed_limit = 512;
  long stall_timeout = 30;
  /// Seconds a whole request may take, redirects and body included, however fast it moves.
  long request_deadline = 300;
  /// The same for the report's header page, asked for when the report is otherwise done: a
  /// companion that trickles it in must not hold the finished report for long. The page is
  /// some hundred KB; the copy krugovid carries heads the report when it does not come in time.
  long header_deadline = 30;
};

/// The host part of a base address: "https://localhost:8352" -> "localhost".
std::string host_of(const std::string& base);

/// Why `base` cannot serve as a base address, or "" when it can: an absolute address with
/// the scheme https (or also http unless `https_only`), a host, an optional port and no
/// more. "ftp://x" -> "it must begin with http:// or https://".
std::string base_address_problem(const std::string& base, bool https_only);

}  // namespace krugovid
