#include "companion/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace krugovid::companion {

using Clock = std::chrono::steady_clock;

std::optional<std::string> Request::header(const char* name) const {
  const char* value = MHD_lookup_connection_value(connection_, MHD_HEADER_KIND, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> Request::query(const char* name) const {
  const char* value = MHD_lookup_connection_value(connection_, MHD_GET_ARGUMENT_KIND, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void check_certificate(const std::string& cert_pem, const std::string& key_pem) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
    throw ServerError("cannot set up TLS");
  const gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(cert_pem.data())),
                            static_cast<unsigned>(cert_pem.size())};
  const gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(key_pem.data())),
                           static_cast<unsigned>(key_pem.size())};
  const int result =
      gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(credentials);
  if (result < 0) throw ServerError(gnutls_strerror(result));
}

// What lives as long as the server: the router, the limits, and what libmicrohttpd said
// while it started.
// Threads for what would hold up an event loop: a request body's bytes and its answer, which
// wait for the disk, are handled here while their connection is suspended.
class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  // Runs what was handed over, then ends the threads.
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  void post(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

struct HttpServer::State {
  Router router;
  ConnectionLimits limits;
  std::size_t body_backlog = 0;
  std::mutex log_mutex;
  bool starting = true;
  std::string start_log;
  std::unique_ptr<Workers> workers;
  // Connections suspended for a worker; once stopping, none is suspended any more, so that
  // the daemon can stop when the count is back to 0.
  std::atomic<int> suspended{0};
  std::atomic<bool> stopping{false};
};

namespace {

Answer failure() {
  Answer answer;
  answer.status = 500;
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  answer.text = "the server failed\n";
  return answer;
}

// A request past its head: its answer waiting for the request's end, or its body going to a
// worker through an inbox. The event loop puts the body's bytes in the inbox and goes on; a
// worker empties it into the reader, and makes the answer once the body is whole. The
// connection is suspended while the inbox holds more than the backlog, and while the answer
// is being made; it is suspended and resumed only under the lock, once each, so that a
// resume never comes before its suspend.
struct Exchange {
  std::unique_ptr<BodyReader> reader;
  std::optional<Answer> answer;  // ready to go
  Clock::time_point since = Clock::now();
  std::uint64_t received = 0;

  std::mutex mutex;  // what follows, between the event loop and a worker
  std::string inbox;
  bool worker = false;     // one is on it
  bool suspended = false;  // by us, not yet resumed
  Clock::time_point suspended_at;
  Clock::duration held{};  // the time the server kept the body waiting
  bool whole = false;      // the body is all in the inbox or read
  bool refused = false;    // the reader takes no more
  bool gone = false;       // the request has ended; nothing more is wanted
};

// Suspends the connection for a worker; false when the server is stopping, which suspends
// nothing any more. Under the exchange's lock.
bool suspend(HttpServer::State& state, Exchange& exchange, MHD_Connection* connection) {
  if (exchange.suspended) return true;
  ++state.suspended;
  if (state.stopping) {
    --state.suspended;
    return false;
  }
  exchange.suspended = true;
  exchange.suspended_at = Clock::now();
  MHD_suspend_connection(connection);
  return true;
}

// Under the exchange's lock.
void resume(HttpServer::State& state, Exchange& exchange, MHD_Connection* connection) {
  if (!exchange.suspended) return;
  exchange.suspended = false;
  exchange.held += Clock::now() - exchange.suspended_at;
  MHD_resume_connection(connection);
  --state.suspended;
}

// A worker's turn: the inbox into the reader, then the answer once the body is whole.
void drain(HttpServer::State& state, const std::shared_ptr<Exchange>& exchange,
           MHD_Connection* connection) {
  std::string bytes;
  for (;;) {
    {
      const std::lock_guard lock(exchange->mutex);
      if (exchange->gone || exchange->refused) exchange->inbox.clear();
      const bool answer_due = exchange->whole && !exchange->refused && !exchange->answer &&
                              !exchange->gone && exchange->inbox.empty();
      if (exchange->inbox.empty() && !answer_due) {
        exchange->worker = false;
        resume(state, *exchange, connection);
        return;
      }
      bytes.clear();
      bytes.swap(exchange->inbox);
    }
    if (!bytes.empty()) {
      bool go = false;
      try {
        go = exchange->reader->take(bytes);
      } catch (...) {
      }
      if (!go) {
        const std::lock_guard lock(exchange->mutex);
        exchange->refused = true;
      }
      continue;
    }
    Answer answer;
    try {
      answer = exchange->reader->finish();
    } catch (...) {
      answer = failure();
    }
    const std::lock_guard lock(exchange->mutex);
    exchange->answer = std::move(answer);
  }
}

// True when the request announces a body (a length above 0, or chunks).
bool sends_a_body(MHD_Connection* connection) {
  if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr)
    return true;
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
  return length != nullptr &&
         std::string_view(length).find_first_not_of('0') != std::string_view::npos;
}

// Start-up messages explain a failed start; later ones (every client that drops its TLS
// handshake, say) would only fill the log.
void log_message(void* cls, const char* format, va_list args) {
  auto* state = static_cast<HttpServer::State*>(cls);
  const std::lock_guard lock(state->log_mutex);
  if (!state->starting) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  state->start_log += line;
}

ssize_t read_body(void* cls, std::uint64_t, char* out, std::size_t max) {
  try {
    const std::size_t n = static_cast<BodySource*>(cls)->read(out, max);
    return n == 0 ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(n);
  } catch (...) {
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
}

void free_body(void* cls) { delete static_cast<BodySource*>(cls); }

void free_text(void* cls) { delete static_cast<std::string*>(cls); }

MHD_Result queue(MHD_Connection* connection, Answer answer) {
  MHD_Response* response = nullptr;
  if (answer.stream) {
    const std::optional<std::uint64_t> size = answer.stream->size();
    BodySource* source = answer.stream.release();
    response = MHD_create_response_from_callback(size.value_or(MHD_SIZE_UNKNOWN), 64 * 1024,
                                                 read_body, source, free_body);
    if (response == nullptr) delete source;
  } else if (!answer.fixed.empty()) {
    response = MHD_create_response_from_buffer(
        answer.fixed.size(), const_cast<char*>(answer.fixed.data()), MHD_RESPMEM_PERSISTENT);
  } else {
    auto* text = new std::string(std::move(answer.text));
    response = MHD_create_response_from_buffer_with_free_callback_cls(text->size(), text->data(),
                                                                      free_text, text);
    if (response == nullptr) delete text;
  }
  if (response == nullptr) return MHD_NO;
  for (const auto& [name, value] : answer.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                      const char*, const char* data, std::size_t* size, void** context) {
  auto* state = static_cast<HttpServer::State*>(cls);
  if (*context == nullptr) {
    Route route;
    try {
      route = state->router(Request(connection, method, url));
    } catch (...) {
      route = failure();
    }
    auto exchange = std::make_shared<Exchange>();
    *context = new std::shared_ptr<Exchange>(exchange);
    if (auto* answer = std::get_if<Answer>(&route)) {
      // An answer queued before the request has ended closes the connection after it: right
      // for a body left unread, a waste for a request that has none.
      if (sends_a_body(connection)) return queue(connection, std::move(*answer));
      exchange->answer = std::move(*answer);
    } else {
      exchange->reader = std::move(std::get<std::unique_ptr<BodyReader>>(route));
    }
    return MHD_YES;
  }
  const std::shared_ptr<Exchange>& exchange = *static_cast<std::shared_ptr<Exchange>*>(*context);
  std::unique_lock lock(exchange->mutex);
  if (exchange->answer && !exchange->suspended) {
    if (*size > 0 && !exchange->reader) return MHD_NO;  // a body it never announced
    Answer answer = std::move(*exchange->answer);
    exchange->answer.reset();
    lock.unlock();
    return queue(connection, std::move(answer));
  }
  if (exchange->refused) return MHD_NO;
  const bool idle = !exchange->worker;
  if (*size > 0) {
    exchange->received += *size;
    const ConnectionLimits& limits = state->limits;
    // Whatever a body brings buys it time at the least rate, on top of a first grace; the
    // time the server kept it waiting is not the client's.
    if (limits.min_body_rate > 0 && !exchange->suspended) {
      const auto earned =
          limits.body_grace + std::chrono::seconds(exchange->received / limits.min_body_rate);
      if (Clock::now() - exchange->since - exchange->held > earned) return MHD_NO;
    }
    exchange->inbox.append(data, *size);
    *size = 0;
    if (exchange->inbox.size() > state->body_backlog && !suspend(*state, *exchange, connection))
      return MHD_NO;
  } else {
    // The whole body is in: the connection waits for its answer.
    exchange->whole = true;
    if (!suspend(*state, *exchange, connection)) return MHD_NO;
  }
  if (idle) {
    exchange->worker = true;
    lock.unlock();
    state->workers->post([state, exchange, connection] { drain(*state, exchange, connection); });
  }
  return MHD_YES;
}

void on_completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  auto* exchange = static_cast<std::shared_ptr<Exchange>*>(*context);
  if (exchange == nullptr) return;
  {
    // A worker still on it drops what is left; the reader goes with the last holder.
    const std::lock_guard lock((*exchange)->mutex);
    (*exchange)->gone = true;
  }
  delete exchange;
  *context = nullptr;
}

// A listening socket on the address and port; port 0 takes a free one.
int listen_on(const std::string& address, int port, bool& ipv6) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v4;
    ipv6 = false;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
    ipv6 = true;
  } else {
    throw ServerError("\"" + address + "\" is no IP address");
  }
  const std::string where = (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw ServerError("cannot listen on " + where + ": " + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    throw ServerError("cannot listen on " + where + ": " + std::strerror(error));
  }
  return fd;
}

int bound_port(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return -1;
  if (storage.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

}  // namespace

HttpServer::HttpServer(const ServerOptions& options, Router router)
    : state_(std::make_unique<State>()) {
  state_->router = std::move(router);
  state_->limits = options.limits;
  state_->body_backlog = options.body_backlog;
  // Twice the event loops: a worker waiting for the disk leaves others to go on.
  state_->workers = std::make_unique<Workers>(std::max(2 * options.threads, 4u));
  const bool tls = !options.cert_pem.empty() || !options.key_pem.empty();
  if (tls) check_certificate(options.cert_pem, options.key_pem);
  bool ipv6 = false;
  const int listener = listen_on(options.address, options.port, ipv6);
  port_ = bound_port(listener);

  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (tls) flags |= MHD_USE_TLS;
  if (ipv6) flags |= MHD_USE_IPv6;
  const ConnectionLimits& limits = options.limits;
  std::vector<MHD_OptionItem> items = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&log_message), state_.get()},
      {MHD_OPTION_LISTEN_SOCKET, listener, nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&on_completed), nullptr},
      // Room for a request head and a body block of 32 KiB or so at a time.
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 64 * 1024, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits.idle_timeout.count()), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits.max_connections), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
       static_cast<intptr_t>(limits.max_connections_per_address), nullptr},
  };
  if (options.threads > 1)
    items.push_back({MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(options.threads), nullptr});
  if (tls) {
    items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options.cert_pem.c_str())});
    items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options.key_pem.c_str())});
    items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)});
  }
  items.push_back({MHD_OPTION_END, 0, nullptr});
  daemon_ =
      MHD_start_daemon(flags, static_cast<std::uint16_t>(port_), nullptr, nullptr, &on_request,
                       state_.get(), MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
  const std::lock_guard lock(state_->log_mutex);
  state_->starting = false;
  if (daemon_ == nullptr) {
    ::close(listener);
    std::string why = state_->start_log;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    throw ServerError("the server did not start" + (why.empty() ? "" : ": " + why));
  }
}

HttpServer::~HttpServer() {
  // The daemon may stop only with no connection suspended: none is suspended any more, and
  // the workers resume those that are.
  state_->stopping = true;
  while (state_->suspended > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  MHD_stop_daemon(daemon_);
  state_->workers.reset();
}

}  // namespace krugovid::companion
