// An HTTPS server on 127.0.0.1 for the report tests that keeps every request byte for byte
// (cpp-httplib parses multipart bodies away, so the upload body could not be checked there).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krugovid::testing {

struct CapturedRequest {
  std::string method;
  std::string target;
  std::string head;  // request line and header lines, each ending in CRLF
  std::string body;

  /// The value of the first header of that name (letter case ignored), or "".
  std::string header(std::string_view name) const;
  /// Whether a header of that name was sent.
  bool has_header(std::string_view name) const;
};

struct CannedAnswer {
  int status = 200;
  std::string body;
};

class TlsCaptureServer {
 public:
  using Handler = std::function<CannedAnswer(const CapturedRequest&)>;

  /// Serves one connection at a time with the PEM certificate and key; starts at once.
  TlsCaptureServer(const std::string& cert_file, const std::string& key_file, Handler handler);
  ~TlsCaptureServer();
  TlsCaptureServer(const TlsCaptureServer&) = delete;
  TlsCaptureServer& operator=(const TlsCaptureServer&) = delete;

  /// "https://localhost:PORT".
  std::string base() const;
  std::vector<CapturedRequest> requests() const;

 private:
  void serve();
  void serve_connection(int fd);

  Handler handler_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<CapturedRequest> requests_;
  std::thread thread_;
};

}  // namespace krugovid::testing
