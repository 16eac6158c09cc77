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
