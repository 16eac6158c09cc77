// Limits that keep a server of ours answering when clients are slow or many: a deadline for
// the whole request head and a cap on connections. cpp-httplib bounds only the wait for each
// single read, so a client sending one byte every few seconds could hold a worker for ever.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace krugovid {

struct ConnectionLimits {
  /// From the moment a worker takes the connection (or the end of its last answer) to the
  /// end of the request head, TLS handshake included; a connection that takes longer is
  /// closed. Waiting for a worker may take six times as long.
  std::chrono::milliseconds head_deadline{5000};
  /// Connections served or waiting at once; one more is closed at once.
  std::size_t max_connections = 512;
  /// Threads that serve connections.
  std::size_t workers = 32;
};

/// Applies `limits` to `server`, already bound to 127.0.0.1:`port` and not yet listening.
/// Uses the server's task queue, pre-routing handler and logger.
void limit_connections(httplib::Server& server, int port, ConnectionLimits limits = {});

}  // namespace krugovid
