// An event-driven HTTPS server on libmicrohttpd: a waiting client costs a few hundred bytes,
// not a thread. Connections are limited in total, per address and by an idle time-out;
// request bodies are handed over as they arrive and cut when they come too slowly; answers
// are whole texts or streams read a block at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct MHD_Connection;
struct MHD_Daemon;

namespace krugovid::companion {

/// GnuTLS priorities: forward-secret AEAD suites only (ECDHE with AES-GCM or ChaCha20-Poly1305),
/// TLS 1.2 and 1.3, in the server's order.
inline constexpr char kTlsPriorities[] =
    "NONE:+VERS-TLS1.3:+VERS-TLS1.2:+ECDHE-RSA:+ECDHE-ECDSA:+AES-256-GCM:+AES-128-GCM:"
    "+CHACHA20-POLY1305:+AEAD:+SIGN-ALL:+GROUP-ALL:+COMP-NULL:%SERVER_PRECEDENCE";

struct ConnectionLimits {
  /// A connection that sends and takes nothing for this long is closed: a slow head, a
  /// silent body, a client that stops reading, an idle kept-alive connection.
  std::chrono::seconds idle_timeout{30};
  /// Connections at once; past it new ones wait in the listening queue.
  unsigned max_connections = 512;
  /// Connections at once from one address; past it new ones are closed at once.
  unsigned max_connections_per_address = 32;
  /// A request body must arrive at this many bytes a second on average, after a first
  /// `body_grace`; a slower one is cut. 0: no minimum.
  std::uintmax_t min_body_rate = 1024;
  std::chrono::seconds body_grace{10};
};

/// A body read a block at a time, in order.
class BodySource {
 public:
  virtual ~BodySource() = default;
  /// Up to `max` next bytes into `out`; 0 at the end. Throws when the bytes cannot be had,
  /// which cuts the answer short.
  virtual std::size_t read(char* out, std::size_t max) = 0;
  /// The body's length, when known before it is read.
  virtual std::optional<std::uint64_t> size() const = 0;
};

/// An answer: a status, headers and one body (none for a 304 or a redirect).
struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;                    // a body of its own
  std::string_view fixed;              // or bytes that outlive the server
  std::unique_ptr<BodySource> stream;  // or a body streamed
};

/// A request whose body is read: handed the body's bytes as they come, then asked for the
/// answer. Dropped when the request ends, answered or not.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  /// The next bytes of the body; false closes the connection without an answer.
  virtual bool take(std::string_view bytes) = 0;
  /// The answer, once the whole body is in.
  virtual Answer finish() = 0;
};

/// What the router sees of a request.
class Request {
 public:
  Request(MHD_Connection* connection, std::string_view method, std::string_view path)
      : connection_(connection), method_(method), path_(path) {}
  std::string_view method() const { return method_; }
  /// The path without the query, e.g. "/reports/".
  std::string_view path() const { return path_; }
  /// A request header, e.g. header("Accept-Encoding").
  std::optional<std::string> header(const char* name) const;
  /// A query argument, decoded: "?page=2" gives query("page") == "2".
  std::optional<std::string> query(const char* name) const;
  /// The connection, for libmicrohttpd's post processor.
  MHD_Connection* connection() const { return connection_; }

 private:
  MHD_Connection* connection_;
  std::string_view method_;
  std::string_view path_;
};

/// What a route makes of a request: an answer at once, or a reader for its body. An answer
/// given to a request that sends a body ends the connection after it.
using Route = std::variant<Answer, std::unique_ptr<BodyReader>>;
using Router = std::function<Route(const Request&)>;

/// The server could not start; the message says why.
class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerOptions {
  std::string address = "127.0.0.1";
  int port = 0;  // 0 picks a free one
  /// PEM texts; both empty serves plain HTTP (for tests).
  std::string cert_pem;
  std::string key_pem;
  ConnectionLimits limits;
  /// Threads that serve connections, each with an event loop of its own.
  unsigned threads = 2;
  /// Body bytes a connection may have waiting for the workers (which write them to disk)
  /// before it waits itself.
  std::size_t body_backlog = 128 * 1024;
};

/// Serves `router` on its own threads from construction to destruction. The router is
/// called on those threads, several at once.
class HttpServer {
 public:
  /// Throws ServerError when the address cannot be had or the certificate and key cannot
  /// be used.
  HttpServer(const ServerOptions& options, Router router);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /// The port it listens on.
  int port() const { return port_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  MHD_Daemon* daemon_ = nullptr;
  int port_ = 0;
};

/// Checks that the PEM certificate and key go together and can serve TLS; throws ServerError
/// with GnuTLS's reason.
void check_certificate(const std::string& cert_pem, const std::string& key_pem);

}  // namespace krugovid::companion
