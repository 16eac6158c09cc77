/*
 * Checks the HTTPS server from outside: a test starts it on a free loopback port, then talks to it
 * over raw sockets, an HTTP client or an OpenSSL client. Raw sockets let a test stop halfway
 * through a head or body, pace its bytes and choose its source address. Small routers and body
 * readers play the application: they count bytes, pause on purpose or stream a known pattern. Many
 * checks rest on elapsed time, so each pause and patience is chosen against the limit under test,
 * and changing one means checking the other.
 */
#include "companion/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/local_server.h"
#include "testing/temp_dir.h"

namespace krugovid::companion {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connection to the server from a loopback address of its own (127.0.0.N); -1 when refused.
int connect_from(const char* source, int port) {
  // The socket is bound to `source` before it connects, because the per-address limit goes by
  // where a connection comes from. The local port stays 0, so the kernel picks a free one and
  // several connections can share one source address.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True only when the kernel took the whole text in one call, which does not yet mean the server
// read it. MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising
// SIGPIPE, which would end the test program.
bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What arrives within `patience`, until the server closes the connection or `until` has come;
// `closed` tells whether it closed.
std::string receive(int fd, std::chrono::milliseconds patience, bool* closed = nullptr,
                    std::string_view until = {}) {
  std::string got;
  // One deadline covers the whole wait, so a server that trickles bytes cannot stretch it: each
  // poll gets only the time that is left.
  const auto end = Clock::now() + patience;
  if (closed) *closed = false;
  while (until.empty() || got.find(until) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An orderly end (0) and a reset (-1) both count as closed, since a server that cuts a
    // connection may cause either.
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// HTTP/1.1 without "Connection: close", so the connection stays open after the answer. Tests
// therefore pass `until` to receive(), which would otherwise wait out its full patience.
const std::string kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Answers GET / with "hello" and a POST with the number of body bytes it read.
class Counter : public BodyReader {
 public:
  bool take(std::string_view bytes) override {
    count_ += bytes.size();
    return true;
  }
  Answer finish() override {
    Answer answer;
    answer.text = "got " + std::to_string(count_);
    return answer;
  }

 private:
  std::size_t count_ = 0;
};

Route hello(const Request& req) {
  if (req.method() == "POST") return std::make_unique<Counter>();
  Answer answer;
  answer.text = "hello";
  return answer;
}

// Certificate and key stay empty, which selects plain HTTP, and port 0 gives each server a free
// port of its own. With the default single thread, one blocked event loop would hold up every
// client, which some tests rely on to notice blocking.
std::unique_ptr<HttpServer> plain_server(ConnectionLimits limits, Router router = hello,
                                         unsigned threads = 1) {
  ServerOptions options;
  options.limits = limits;
  options.threads = threads;
  return std::make_unique<HttpServer>(options, std::move(router));
}

TEST(HttpServer, ConnectionsPastTheLimitPerAddressAreClosedOthersServed) {
  ConnectionLimits limits;
  limits.max_connections_per_address = 2;
  // Two serving threads, so the address's connections may be spread over both and the limit must
  // still count them together.
  const auto server = plain_server(limits, hello, 2);
  const int a = connect_from("127.0.0.2", server->port());
  const int b = connect_from("127.0.0.2", server->port());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // connect() returns once the kernel has finished the handshake, which may be before the server
  // has accepted and counted the connection.
  std::this_thread::sleep_for(100ms);  // both accepted
  const int extra = connect_from("127.0.0.2", server->port());
  bool closed = false;
  // The refusal may show at connect() or only afterwards as a close without an answer; either is
  // fine. The result of the send is ignored because the server may already have closed.
  if (extra >= 0) {
    send_text(extra, kGet);
    EXPECT_EQ(receive(extra, 5s, &closed), "");
    EXPECT_TRUE(closed);
    ::close(extra);
  }
  // Another address is served meanwhile, and so are the two.
  const int other = connect_from("127.0.0.3", server->port());
  ASSERT_TRUE(send_text(other, kGet));
  EXPECT_NE(receive(other, 5s, nullptr, "hello").find("hello"), std::string::npos);
  ::close(other);
  ASSERT_TRUE(send_text(a, kGet));
  EXPECT_NE(receive(a, 5s, nullptr, "hello").find("hello"), std::string::npos);
  // One of the two gone, the address has room again.
  ::close(b);
  // Gives the server time to notice the close and lower its count for the address.
  std::this_thread::sleep_for(200ms);
  const int again = connect_from("127.0.0.2", server->port());
  ASSERT_TRUE(send_text(again, kGet));
  EXPECT_NE(receive(again, 5s, nullptr, "hello").find("hello"), std::string::npos);
  ::close(again);
  ::close(a);
}

TEST(HttpServer, IdleConnectionsAreClosedWhateverTheyWaitFor) {
  ConnectionLimits limits;
  limits.idle_timeout = 1s;
  const auto server = plain_server(limits);
  const struct {
    const char* what;
    std::string sent;
  } cases[] = {
      {"nothing sent", ""},
      {"half a head", "GET / HTTP/1.1\r\nHo"},
      {"kept alive after an answer", kGet},
      {"a body that stops", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = connect_from("127.0.0.1", server->port());
    // Taken after connect() returns, so the server's own count may have begun slightly earlier;
    // the lower bound of 900 ms for a 1 s time-out leaves room for that.
    const auto start = Clock::now();
    ASSERT_TRUE(c.sent.empty() || send_text(fd, c.sent));
    bool closed = false;
    // The patience of 10 s exceeds the 5 s bound below, so a late close is told apart from none at
    // all.
    receive(fd, 10s, &closed);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
    ::close(fd);
  }
}

TEST(HttpServer, BodiesSlowerThanTheLeastRateAreCut) {
  ConnectionLimits limits;
  limits.min_body_rate = 1000;
  limits.body_grace = 1s;
  const auto server = plain_server(limits);
  // 2,000 bytes: at 100 bytes a second they buy 2 s more than the grace, and need 20 s.
  const auto post = [&](std::size_t piece, std::chrono::milliseconds gap) {
    const int fd = connect_from("127.0.0.1", server->port());
    send_text(fd, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n");
    std::size_t sent = 0;
    bool closed = false;
    std::string answer;
    while (sent < 2000 && !closed) {
      // Serves as the pause between pieces too: without `until` it waits the whole gap unless the
      // server closes, which ends the loop.
      answer += receive(fd, gap, &closed);
      if (!closed && send_text(fd, std::string(piece, 'x'))) sent += piece;
    }
    if (!closed) answer += receive(fd, 5s, &closed, "got");
    ::close(fd);
    return std::make_pair(sent, answer);
  };
  // 10 bytes every 100 ms are 100 bytes a second, a tenth of the minimum.
  const auto [slow_sent, slow_answer] = post(10, 100ms);
  EXPECT_LT(slow_sent, 2000u);
  EXPECT_EQ(slow_answer, "");
  // 200 bytes every 100 ms are 2,000 bytes a second, twice the minimum; ten pieces complete the
  // body in about a second.
  const auto [quick_sent, quick_answer] = post(200, 100ms);
  EXPECT_EQ(quick_sent, 2000u);
  EXPECT_NE(quick_answer.find("got 2000"), std::string::npos) << quick_answer;
}

TEST(HttpServer, PastTheTotalLimitNewConnectionsWaitTheirTurn) {
  ConnectionLimits limits;
  limits.max_connections = 2;
  const auto server = plain_server(limits);
  const int a = connect_from("127.0.0.2", server->port());
  const int b = connect_from("127.0.0.3", server->port());
  std::this_thread::sleep_for(100ms);
  const int waiting = connect_from("127.0.0.4", server->port());
  // The connection succeeds although the server is full, because the kernel completes it in the
  // listening queue. The request sent next waits in the socket's buffer.
  ASSERT_GE(waiting, 0);
  ASSERT_TRUE(send_text(waiting, kGet));
  bool closed = false;
  // Silence with the connection still open is what tells waiting from being refused.
  EXPECT_EQ(receive(waiting, 500ms, &closed), "");
  EXPECT_FALSE(closed);
  ::close(a);
  EXPECT_NE(receive(waiting, 5s, nullptr, "hello").find("hello"), std::string::npos);
  ::close(waiting);
  ::close(b);
}

// A body reader that takes its time, as one waiting for a slow disk does.
class Sluggish : public BodyReader {
 public:
  explicit Sluggish(std::chrono::milliseconds pause) : pause_(pause) {}
  bool take(std::string_view bytes) override {
    std::this_thread::sleep_for(pause_);
    count_ += bytes.size();
    return true;
  }
  Answer finish() override {
    std::this_thread::sleep_for(pause_);
    Answer answer;
    answer.text = "got " + std::to_string(count_);
    return answer;
  }

 private:
  std::chrono::milliseconds pause_;
  std::size_t count_ = 0;
};

// The server's own slowness is not the client's: a body reader that waits longer than the
// idle time-out and the least rate allow holds up neither its client nor anyone else.
TEST(HttpServer, ASlowBodyReaderCostsNeitherItsClientNorOthers) {
  ConnectionLimits limits;
  limits.idle_timeout = 1s;
  limits.min_body_rate = 1000;
  limits.body_grace = 1s;
  // The pause of 1.5 s outlasts both the idle time-out and the grace of 1 s. If the two pieces
  // reach take() separately, two takes and finish() pause 4.5 s in all, within the 10 s allowed
  // below.
  const auto server = plain_server(limits, [](const Request& req) -> Route {
    if (req.method() == "POST") return std::make_unique<Sluggish>(1500ms);
    Answer answer;
    answer.text = "hello";
    return answer;
  });
  const int fd = connect_from("127.0.0.1", server->port());
  ASSERT_TRUE(send_text(fd, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabc"));
  // Lets the first piece reach the reader, so that the rest arrives while take() is still asleep.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(send_text(fd, "de"));
  // Meanwhile another client is answered at once.
  const auto asked = Clock::now();
  const int other = connect_from("127.0.0.1", server->port());
  ASSERT_TRUE(send_text(other, kGet));
  EXPECT_NE(receive(other, 5s, nullptr, "hello").find("hello"), std::string::npos);
  // About 1.3 s of the first pause remain when this client asks, so a reader sleeping on the only
  // event loop would push the answer past 1 s.
  EXPECT_LT(Clock::now() - asked, 1s);
  ::close(other);
  EXPECT_NE(receive(fd, 10s, nullptr, "got 5").find("got 5"), std::string::npos);
  ::close(fd);
}

// Bodies in many small chunks, one request after another on one connection, each block of
// them handed to a worker with the connection suspended (no backlog at all): every one is
// read whole and answered, none is left waiting.
TEST(HttpServer, EveryBodyBlockHandedOverIsAnsweredOnAKeptConnection) {
  ServerOptions options;
  options.threads = 1;
  options.body_backlog = 0;
  HttpServer server(options, hello);
  const int fd = connect_from("127.0.0.1", server.port());
  // A fixed seed repeats the same sizes on every run, so a failing request number can be
  // reproduced. The generator's upper bits are used because its low bits repeat after short
  // periods.
  unsigned seed = 7;
  const auto next = [&seed](unsigned below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  for (int request = 0; request < 200; ++request) {
    SCOPED_TRACE(request);
    std::string body;
    std::size_t total = 0;
    // From 0 to 49 chunks; with none, the body is just the closing chunk and the answer must be
    // "got 0".
    for (unsigned chunk = next(50); chunk > 0; --chunk) {
      // From 1 to 7 bytes, never 0, because a chunk of size 0 would end the body early. Three
      // bytes are sent as "3", a line break, "xxx" and a line break.
      const std::size_t size = 1 + next(7);
      char head[16];
      std::snprintf(head, sizeof head, "%zx\r\n", size);
      body += head + std::string(size, 'x') + "\r\n";
      total += size;
    }
    const std::string sent =
        "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + body + "0\r\n\r\n";
    // Whole, or in pieces that split the chunks anywhere.
    const std::size_t piece = request % 2 == 0 ? sent.size() : 1 + next(40);
    for (std::size_t at = 0; at < sent.size(); at += piece)
      ASSERT_TRUE(send_text(fd, sent.substr(at, piece)));
    const std::string expected = "got " + std::to_string(total);
    // The count is the last thing in the answer, so stopping there leaves nothing unread that
    // could be taken for the next request's answer.
    const std::string answer = receive(fd, 5s, nullptr, expected);
    ASSERT_NE(answer.find(expected), std::string::npos) << answer;
  }
  ::close(fd);
}

// Bytes 0, 1, ..., 250, 0, 1, ... handed out in blocks; it fails at `fail_at`, if anywhere.
class Pattern : public BodySource {
 public:
  Pattern(std::size_t size, bool tell_size, std::size_t fail_at = SIZE_MAX)
      : size_(size), tell_size_(tell_size), fail_at_(fail_at) {}
  std::size_t read(char* out, std::size_t max) override {
    // Checked only at the start of a block, so the block that crosses `fail_at` still goes out
    // whole and the next read throws.
    if (at_ >= fail_at_) throw std::runtime_error("the disk is gone");
    // Blocks of at most 7,777 bytes are no multiple of the pattern's 251, so a full block lost or
    // repeated shifts the bytes after it and shows in the comparison. At the end `size_ - at_` is
    // 0, which gives the 0 that ends the body.
    const std::size_t n = std::min({max, size_ - at_, std::size_t{7777}});
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((at_ + i) % 251);
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> size() const override {
    return tell_size_ ? std::optional<std::uint64_t>(size_) : std::nullopt;
  }

 private:
  std::size_t size_, at_ = 0;
  bool tell_size_;
  std::size_t fail_at_;
};

TEST(HttpServer, StreamsAnswersAndCutsOneWhoseSourceFails) {
  static constexpr std::size_t kSize = 3'000'000;
  const auto server = plain_server({}, [](const Request& req) -> Route {
    Answer answer;
    // Only "/sized" tells its length beforehand, which must yield a Content-Length header; the
    // others leave it unknown. "/failing" throws once 1,500,000 bytes or more have been handed
    // out.
    answer.stream = std::make_unique<Pattern>(kSize, req.path() == "/sized",
                                              req.path() == "/failing" ? kSize / 2 : SIZE_MAX);
    return answer;
  });
  std::string expected(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) expected[i] = static_cast<char>(i % 251);
  httplib::Client client("127.0.0.1", server->port());
  for (const char* path : {"/sized", "/chunked"}) {
    SCOPED_TRACE(path);
    const auto res = client.Get(path);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    // Compared as a truth value so that a mismatch prints the size received, not two texts of 3
    // MB.
    EXPECT_TRUE(res->body == expected) << res->body.size();
    EXPECT_EQ(res->has_header("Content-Length"), std::string(path) == "/sized");
  }
  const auto cut = client.Get("/failing");
  // The client may report an error or hand back a short body; what must not happen is a cut answer
  // passing for a whole one.
  EXPECT_TRUE(!cut || cut->body.size() < kSize);
}

TEST(HttpServer, SaysWhyItCannotStart) {
  // Kept alive to the end of the test, so its port is still taken when the first case tries it.
  const auto taken = plain_server({});
  const auto& certs = testing::test_certificates();
  const std::string cert = testing::read_file(certs.server_cert);
  const std::string key = testing::read_file(certs.server_key);
  // A valid PEM text that holds a certificate and no private key.
  const std::string other_key = testing::read_file(certs.ca_cert);
  const struct {
    const char* what;
    ServerOptions options;
    std::string message;
  } cases[] = {
      {"port taken",
       {"127.0.0.1", taken->port(), "", "", {}, 1},
       "cannot listen on 127.0.0.1:" + std::to_string(taken->port()) + ": Address already in use"},
      {"no IP address", {"localhost", 0, "", "", {}, 1}, "\"localhost\" is no IP address"},
      {"no key", {"127.0.0.1", 0, cert, "", {}, 1}, ""},
      {"a certificate for a key", {"127.0.0.1", 0, cert, other_key, {}, 1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      HttpServer server(c.options, hello);
      ADD_FAILURE() << "it started";
    } catch (const ServerError& e) {
      // An empty `message` marks the cases where only some reason is required, not its exact
      // wording.
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_NE(std::string(e.what()), "");
    }
  }
  // The right pair starts.
  HttpServer server({"127.0.0.1", 0, cert, key, {}, 1}, hello);
  EXPECT_GT(server.port(), 0);
}

// Reading /proc/self/fd opens a descriptor that is itself counted, but it is there in both the
// earlier and later counts, so comparing them still works.
std::size_t entries_in(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(HttpServer, StopsWithEveryThreadJoinedAndEverySocketClosed) {
  const std::size_t threads = entries_in("/proc/self/task");
  const std::size_t files = entries_in("/proc/self/fd");
  {
    const auto server = plain_server({}, hello, 3);
    // Shows that the count does see the server's threads; without this the equality after the
    // block would prove little.
    EXPECT_GT(entries_in("/proc/self/task"), threads);
    httplib::Client client("127.0.0.1", server->port());
    ASSERT_TRUE(client.Get("/"));
    // A client still connected when the server stops.
    const int idle = connect_from("127.0.0.1", server->port());
    ASSERT_GE(idle, 0);
    ::close(idle);
  }
  // The block has ended, so the client and then the server are destroyed, and the counts must be
  // back where they began.
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  EXPECT_EQ(entries_in("/proc/self/fd"), files);
}

// What a TLS client that offers only `ciphers` (TLS 1.2) or `suites` (TLS 1.3) agrees on
// with the server: the suite's name, or "" when the handshake fails.
std::string agreed_suite(int port, int version, const char* ciphers, const char* suites) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // Lowest and highest version are the same, so the handshake cannot settle on another one.
  SSL_CTX_set_min_proto_version(ctx, version);
  SSL_CTX_set_max_proto_version(ctx, version);
  SSL_CTX_set_security_level(ctx, 0);  // let the client offer what the server must refuse
  if (ciphers) SSL_CTX_set_cipher_list(ctx, ciphers);
  if (suites) SSL_CTX_set_ciphersuites(ctx, suites);
  SSL* ssl = SSL_new(ctx);
  const int fd = connect_from("127.0.0.1", port);
  SSL_set_fd(ssl, fd);
  // OpenSSL clients do not verify the server's certificate unless told to, so the test certificate
  // needs no trust set up here. The name is copied into the string before the session is freed.
  const std::string suite = SSL_connect(ssl) == 1 ? SSL_get_cipher_name(ssl) : "";
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
  return suite;
}

TEST(HttpServer, TlsTakesForwardSecretAeadSuitesOnlyInTheServersOrder) {
  const auto& certs = testing::test_certificates();
  ServerOptions options;
  options.cert_pem = testing::read_file(certs.server_cert);
  options.key_pem = testing::read_file(certs.server_key);
  options.threads = 1;
  HttpServer server(options, hello);
  // Each case offers a few suites at one version; an empty `agreed` means the handshake must fail.
  // The last case has forward secrecy and an AEAD cipher, yet is refused because AES-CCM is not
  // among the server's priorities.
  const struct {
    int version;
    const char* ciphers;  // TLS 1.2 and below
    const char* suites;   // TLS 1.3
    std::string agreed;
  } cases[] = {
      // The client's preference loses to the server's: AES-256 first.
      {TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384", nullptr,
       "ECDHE-RSA-AES256-GCM-SHA384"},
      {TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", nullptr, "ECDHE-RSA-CHACHA20-POLY1305"},
      // No forward secrecy, CBC, or both.
      {TLS1_2_VERSION, "AES128-GCM-SHA256:AES256-SHA256", nullptr, ""},
      {TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA:ECDHE-RSA-AES256-SHA384", nullptr, ""},
      {TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", nullptr, ""},
      {TLS1_1_VERSION, "ALL", nullptr, ""},
      {TLS1_3_VERSION, nullptr, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384",
       "TLS_AES_256_GCM_SHA384"},
      {TLS1_3_VERSION, nullptr, "TLS_AES_128_CCM_SHA256", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ciphers ? c.ciphers : c.suites);
    EXPECT_EQ(agreed_suite(server.port(), c.version, c.ciphers, c.suites), c.agreed);
  }
}

}  // namespace
}  // namespace krugovid::companion
