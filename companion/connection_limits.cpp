#include "companion/connection_limits.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krugovid {
namespace {

using Clock = std::chrono::steady_clock;

// How many head deadlines a connection may wait for a worker.
constexpr int kWaitFactor = 6;

class LimitedQueue;

struct Connection {
  LimitedQueue* queue = nullptr;
  int fd = -1;  // -1: not found, so not watched
  ino_t inode = 0;
  std::atomic<Clock::rep> head_since{0};  // the start of the current request
  std::atomic<bool> in_request{false};    // its head has arrived
  std::atomic<bool> started{false};       // a worker has it
  bool in_body = false;                   // holds a turn for a body (the queue's lock)
  bool close_after_answer = false;        // the worker's own
  bool closed = false;                    // by the watchdog or the cap (the queue's lock)
};

// The connection the calling worker serves, for the handlers that mark its progress.
thread_local Connection* t_current = nullptr;

int local_port(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

bool is_connected(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
}

// Closes the socket of a connection, unless its number has meanwhile gone to another one.
void cut(Connection& c) {
  struct stat info {};
  if (c.fd >= 0 && ::fstat(c.fd, &info) == 0 && info.st_ino == c.inode) ::shutdown(c.fd, SHUT_RDWR);
  c.closed = true;
}

// The server's task queue: a fixed set of workers, every connection watched from its
// acceptance to its close. The library hands over a task and not its socket, so the socket
// is found among the process's own: the one on our port that no known connection has.
class LimitedQueue : public httplib::TaskQueue {
 public:
  LimitedQueue(int port, ConnectionLimits limits) : port_(port), limits_(limits) {
    // At most max_bodies of them read bodies, so that `workers` are always there for others.
    const std::size_t threads =
        std::max<std::size_t>(limits_.workers, 1) + std::max<std::size_t>(limits_.max_bodies, 1);
    for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    watchdog_ = std::thread([this] { watch(); });
  }

  ~LimitedQueue() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    auto connection = std::make_shared<Connection>();
    connection->queue = this;
    connection->head_since = Clock::now().time_since_epoch().count();
    std::lock_guard lock(mutex_);
    find_socket(*connection);
    const bool counted = live_ < limits_.max_connections;
    if (counted)
      ++live_;
    else
      cut(*connection);  // the task still runs: it fails at once and closes the socket
    tasks_.push_back({std::move(fn), connection, counted});
    watched_.push_back(connection);
    wake_.notify_one();
  }

  /// A request that may send a body waits for a turn to read it, as long as a connection may
  /// wait for a worker; false when none came.
  bool enter_body(Connection& c) {
    std::unique_lock lock(mutex_);
    const bool turn = body_turn_.wait_for(lock, kWaitFactor * limits_.head_deadline, [this] {
      return stopping_ || bodies_ < std::max<std::size_t>(limits_.max_bodies, 1);
    });
    if (!turn || stopping_) return false;
    ++bodies_;
    c.in_body = true;
    return true;
  }

  /// The request is over: its turn for a body, if it had one, goes to the next.
  void end_request(Connection& c) {
    std::lock_guard lock(mutex_);
    if (c.close_after_answer) {
      c.close_after_answer = false;
      cut(c);
    }
    if (!c.in_body) return;
    c.in_body = false;
    --bodies_;
    body_turn_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    body_turn_.notify_all();
    // The watchdog keeps cutting slow requests until the last worker is done.
    for (auto& worker : workers_) worker.join();
    {
      std::lock_guard lock(mutex_);
      watching_ = false;
    }
    tick_.notify_all();
    watchdog_.join();
  }

 private:
  struct Task {
    std::function<void()> fn;
    std::shared_ptr<Connection> connection;
    bool counted = false;
  };

  void find_socket(Connection& c) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      int fd = -1;
      try {
        fd = std::stoi(entry.path().filename().string());
      } catch (...) {
        continue;
      }
      struct stat info {};
      if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
      if (local_port(fd) != port_ || !is_connected(fd)) continue;
      bool known = false;
      for (const auto& w : watched_) known = known || (w->fd == fd && w->inode == info.st_ino);
      if (known) continue;
      c.fd = fd;
      c.inode = info.st_ino;
      return;
    }
  }

  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The head's time runs from here: a burst of clients waiting for a worker is no attack.
      task.connection->head_since = Clock::now().time_since_epoch().count();
      task.connection->started = true;
      t_current = task.connection.get();
      task.fn();
      t_current = nullptr;
      end_request(*task.connection);  // when the answer never went out
      std::lock_guard lock(mutex_);
      for (auto it = watched_.begin(); it != watched_.end(); ++it) {
        if (*it != task.connection) continue;
        watched_.erase(it);
        break;
      }
      if (task.counted) --live_;
    }
  }

  void watch() {
    std::unique_lock lock(mutex_);
    while (watching_) {
      tick_.wait_for(lock, std::chrono::milliseconds(50));
      const auto now = Clock::now().time_since_epoch().count();
      const auto head = std::chrono::duration_cast<Clock::duration>(limits_.head_deadline).count();
      const auto request =
          std::chrono::duration_cast<Clock::duration>(limits_.request_deadline).count();
      for (const auto& c : watched_) {
        // One waiting for a worker has longer, yet not for ever.
        const auto limit = !c->started ? kWaitFactor * head : c->in_request ? request : head;
        if (c->closed || now - c->head_since < limit) continue;
        cut(*c);
      }
    }
  }

  const int port_;
  const ConnectionLimits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;       // workers
  std::condition_variable tick_;       // the watchdog
  std::condition_variable body_turn_;  // requests waiting to read a body
  std::deque<Task> tasks_;
  std::vector<std::shared_ptr<Connection>> watched_;
  std::size_t live_ = 0;
  std::size_t bodies_ = 0;
  bool stopping_ = false;
  bool watching_ = true;
  std::vector<std::thread> workers_;
  std::thread watchdog_;
};

// What httplib reads a body for.
bool may_send_a_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" ||
         method == "PRI";
}

}  // namespace

void limit_connections(httplib::Server& server, int port, ConnectionLimits limits) {
  server.new_task_queue = [port, limits] { return new LimitedQueue(port, limits); };
  // The head has arrived: from here the request's deadline counts. A body is read only in
  // its turn.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    Connection* c = t_current;
    if (c == nullptr) return httplib::Server::HandlerResponse::Unhandled;
    c->in_request = true;
    if (!may_send_a_body(req.method) || c->queue->enter_body(*c))
      return httplib::Server::HandlerResponse::Unhandled;
    // The body is left unread, so the connection cannot carry another request.
    c->close_after_answer = true;
    res.status = 503;
    res.set_header("Retry-After", "30");
    res.set_header("Connection", "close");
    res.set_content("the server is busy; try again in a little while\n",
                    "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  // The answer is out: on a kept-alive connection the next head has a deadline of its own.
  server.set_logger([](const httplib::Request&, const httplib::Response&) {
    Connection* c = t_current;
    if (c == nullptr) return;
    c->queue->end_request(*c);
    c->head_since = Clock::now().time_since_epoch().count();
    c->in_request = false;
  });
}

}  // namespace krugovid
