/*
 * Serves HTTPS on the loopback address from one background thread, one connection at a time, and
 * keeps the raw head of each request it answers. The constructor is listening before the thread
 * starts, so clients can connect as soon as it returns. A connection carries one request:
 * handshake, head, body, handler, record, answer, close. The handler runs on the server thread
 * without the lock, so state it shares with a test needs its own protection; mutex_ guards only
 * requests_.
 */
#include "testing/tls_capture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace krugovid::testing {

namespace {

// The casts matter: std::tolower is undefined for a negative char.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    // The reason phrase is free text, so other codes still make a well-formed status line.
    default:
      return "Status";
  }
}

}  // namespace

// The search starts after the first line break, so a colon in the request target is not taken for
// a header. The first match wins. A missing header and an empty one both give "", and has_header
// tells them apart.
std::string CapturedRequest::header(std::string_view name) const {
  size_t pos = head.find("\r\n");
  // The head ends with a line break, so after the last header pos + 2 equals its size and the loop
  // stops.
  while (pos != std::string::npos && pos + 2 < head.size()) {
    const size_t start = pos + 2;
    const size_t end = head.find("\r\n", start);
    const std::string_view line(head.data() + start,
                                (end == std::string::npos ? head.size() : end) - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && equal_ignoring_case(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    pos = end;
  }
  return "";
}

bool CapturedRequest::has_header(std::string_view name) const {
  // The line break and the colon tie the match to a whole name: "Accept" does not match
  // "Accept-Encoding:".
  const std::string needle = "\r\n" + std::string(name) + ":";
  for (size_t i = 0; i + needle.size() <= head.size(); ++i)
    if (equal_ignoring_case(std::string_view(head).substr(i, needle.size()), needle)) return true;
  return false;
}

TlsCaptureServer::TlsCaptureServer(const std::string& cert_file, const std::string& key_file,
                                   Handler handler)
    : handler_(std::move(handler)) {
  // A client that hangs up early must not end the test process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("capture server: no TLS context");
  ctx_ = ctx;
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // The destructor does not run when the constructor throws, so each failure path frees by hand
    // what it holds.
    SSL_CTX_free(ctx);
    throw std::runtime_error("capture server: bad certificate or key");
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    SSL_CTX_free(ctx);
    throw std::runtime_error("capture server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TlsCaptureServer::~TlsCaptureServer() {
  stop_ = true;
  // Joined before the socket and the context are released, because the thread still uses both. A
  // connection in progress is finished first.
  thread_.join();
  close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsCaptureServer::base() const { return "https://localhost:" + std::to_string(port_); }

std::vector<CapturedRequest> TlsCaptureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsCaptureServer::serve() {
  while (!stop_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // Waiting in steps of 50 ms lets the loop notice stop_; a bare accept would block until
    // another client came.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    serve_connection(fd);
    close(fd);
  }
}

void TlsCaptureServer::serve_connection(int fd) {
  // A read that gets nothing for five seconds fails, so a silent client cannot hold the thread,
  // and the destructor's join, forever.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // A client that rejects the certificate ends here.
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string data;
  char buffer[16384];
  auto read_more = [&] {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
    return true;
  };
  size_t head_end;
  // Searching all the data so far finds a blank line split between two reads. A client that ends
  // before it is dropped unrecorded.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
    if (!read_more()) {
      SSL_free(ssl);
      return;
    }
  CapturedRequest request;
  request.head = data.substr(0, head_end + 2);
  const size_t space = request.head.find(' ');
  request.method = request.head.substr(0, space);
  // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 10 - 3 - 1 = 6
  // characters from 4.
  request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
  const std::string length_text = request.header("Content-Length");
  const size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  // Such a client may hold back its body until told to go on, so this must come before the body is
  // read.
  if (equal_ignoring_case(request.header("Expect"), "100-continue")) {
    const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    SSL_write(ssl, go_on.data(), static_cast<int>(go_on.size()));
  }
  // What is left is the part of the body that arrived with the head.
  data.erase(0, head_end + 4);
  while (data.size() < length)
    if (!read_more()) break;
  request.body = data.substr(0, length);
  const CannedAnswer answer = handler_(request);
  {
    // Recorded before the answer goes out, so a test that has its response finds the request in
    // requests().
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const std::string response =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
      "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(answer.body.size()) +
      "\r\nConnection: close\r\n\r\n" + answer.body;
  SSL_write(ssl, response.data(), static_cast<int>(response.size()));
  // Sends the TLS closing notice, which lets the client tell a finished answer from a cut
  // connection.
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace krugovid::testing
