#include "companion/connection_limits.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace krugovid {
namespace {

using namespace std::chrono_literals;

// A plain HTTP server on 127.0.0.1 with the given limits, stopped and joined with its scope.
class LimitedServer {
 public:
  explicit LimitedServer(ConnectionLimits limits) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.Post("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("got " + std::to_string(req.body.size()), "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    limit_connections(server_, port_, limits);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(2ms);
  }
  ~LimitedServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the server closes the connection within `patience`.
bool closed_by_server(int fd, std::chrono::milliseconds patience) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Sends a request head one byte at a time, each well within the library's read time-out;
// returns how many bytes went before the server closed the connection (all: never closed).
size_t send_slowly(int port, const std::string& head, std::chrono::milliseconds gap) {
  const int fd = connect_to(port);
  if (fd < 0) return 0;
  size_t sent = 0;
  for (; sent < head.size(); ++sent) {
    if (closed_by_server(fd, gap)) break;
    if (::send(fd, &head[sent], 1, MSG_NOSIGNAL) != 1) break;
  }
  ::close(fd);
  return sent;
}

// What a client that sends its head at once and then its body a byte at a time saw.
struct SlowBody {
  size_t sent = 0;     // bytes of the body sent before the server closed the connection
  std::string answer;  // what the server sent back
};

SlowBody send_body_slowly(int port, size_t length, std::chrono::milliseconds gap) {
  SlowBody out;
  const int fd = connect_to(port);
  if (fd < 0) return out;
  const std::string head =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) +
      "\r\nConnection: close\r\n\r\n";
  if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    for (; out.sent < length; ++out.sent) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(gap.count())) > 0) break;  // an answer, or the close
      if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) break;
    }
  }
  char buffer[512];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    out.answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

TEST(ConnectionLimits, SlowBodiesLeaveTheWorkersToOthers) {
  ConnectionLimits limits;
  limits.head_deadline = 500ms;  // a body waits 3 s for its turn
  limits.workers = 2;
  limits.max_bodies = 2;
  LimitedServer server(limits);
  // One more slow body than there are turns for bodies; each takes 20 * 250 ms = 5 s.
  std::vector<SlowBody> seen(3);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < seen.size(); ++i)
    clients.emplace_back([&, i] { seen[i] = send_body_slowly(server.port(), 20, 250ms); });
  std::this_thread::sleep_for(300ms);

  // Well within the time the slow bodies take, and within the request deadline.
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(2s);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Get("/");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "hello");
  }

  for (auto& c : clients) c.join();
  // Two were read whole; the one without a turn was told to come back, and closed.
  int whole = 0, refused = 0;
  for (const SlowBody& s : seen) {
    whole += s.sent == 20 && s.answer.find("got 20") != std::string::npos;
    refused += s.sent < 20 && s.answer.rfind("HTTP/1.1 503", 0) == 0 &&
               s.answer.find("Retry-After: 30") != std::string::npos;
  }
  EXPECT_EQ(whole, 2);
  EXPECT_EQ(refused, 1);
}

TEST(ConnectionLimits, SlowBodiesAreCutAtTheRequestDeadline) {
  ConnectionLimits limits;
  limits.head_deadline = 500ms;
  limits.request_deadline = 1500ms;
  LimitedServer server(limits);
  // 30 bytes 200 ms apart take 6 s, four times the deadline.
  const SlowBody slow = send_body_slowly(server.port(), 30, 200ms);
  EXPECT_LT(slow.sent, 15u);
  EXPECT_EQ(slow.answer, "");
  // A body that comes in time is read.
  const SlowBody quick = send_body_slowly(server.port(), 3, 100ms);
  EXPECT_NE(quick.answer.find("got 3"), std::string::npos) << quick.answer;
}

TEST(ConnectionLimits, SlowHeadsAreCutAndOthersAreStillServed) {
  ConnectionLimits limits;
  limits.head_deadline = 1s;
  limits.workers = 2;
  LimitedServer server(limits);
  const std::string head =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(40, 'x') + "\r\n\r\n";
  // More slow clients than workers; each would take 300 ms * 70 bytes = 21 s.
  std::vector<size_t> sent(4);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < sent.size(); ++i)
    clients.emplace_back([&, i] { sent[i] = send_slowly(server.port(), head, 300ms); });
  std::this_thread::sleep_for(200ms);

  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(10s);
  auto res = client.Get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hello");

  for (auto& c : clients) c.join();
  for (size_t n : sent) EXPECT_LT(n, head.size()) << "a slow head was never cut";
}

TEST(ConnectionLimits, ConnectionsPastTheCapAreClosedAtOnce) {
  ConnectionLimits limits;
  limits.max_connections = 3;
  limits.head_deadline = 20s;
  LimitedServer server(limits);
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(connect_to(server.port()));
  std::this_thread::sleep_for(100ms);
  const int extra = connect_to(server.port());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(closed_by_server(extra, 5s));
  for (int fd : idle) EXPECT_FALSE(closed_by_server(fd, 10ms));
  ::close(extra);
  // With the idle ones gone, there is room again.
  for (int fd : idle) ::close(fd);
  std::this_thread::sleep_for(200ms);
  httplib::Client client("127.0.0.1", server.port());
  auto res = client.Get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
}

}  // namespace
}  // namespace krugovid
