// Limits that keep a server of ours answering when clients are slow or many: deadlines for
// the request head and for the whole request, a cap on connections, and workers of their own
// for request bodies. cpp-httplib bounds only the wait for each single read, so a client
// sending one byte every few seconds could hold a worker for ever.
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
  /// From the same moment to the end of the answer, the body and the handler included; a
  /// connection that takes longer is closed. Six minutes: the largest upload (a report of
  /// 20 MiB and 1 MiB of form) takes 336 s from a line of 64 KiB/s.
  std::chrono::milliseconds request_deadline{6 * 60 * 1000};
  /// Connections served or waiting at once; one more is closed at once.
  std::size_t max_connections = 512;
  /// Threads that serve connections, besides those that read request bodies.
  std::size_t workers = 32;
  /// Requests that may send a body (POST, PUT, PATCH, DELETE) served at once, by threads of
  /// their own, so that slow senders leave `workers` free for everyone else. One more waits for
  /// its turn as long as a connection may wait for a worker, and is then answered 503 and
  /// closed.
  std::size_t max_bodies = 32;
};

/// Applies `limits` to `server`, already bound to `port` and not yet listening. Uses the
/// server's task queue, pre-routing handler and logger.
void limit_connections(httplib::Server& server, int port, ConnectionLimits limits = {});

}  // namespace krugovid
