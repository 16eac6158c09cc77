#include "companion/serve.h"

#include <signal.h>

#include <iostream>
#include <thread>

#include "companion/stop_signals.h"

namespace krugovid {
namespace {

// The thread that takes the stop signals and stops the server. It ends with the serving,
// whatever ended that: when the server stopped for another reason, one more stop signal, sent
// to this thread alone, ends its wait; the process never sees it.
class Stopper {
 public:
  Stopper(httplib::Server& server, sigset_t signals)
      : thread_([&server, signals] {
          int signal = 0;
          sigwait(&signals, &signal);
          server.stop();
        }) {}
  ~Stopper() {
    // A signal sent to a thread that has already taken one and is ending is dropped with it.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
  }
  Stopper(const Stopper&) = delete;
  Stopper& operator=(const Stopper&) = delete;

 private:
  std::thread thread_;
};

}  // namespace

int serve_on_loopback(httplib::Server& server, int port, const char* program,
                      const std::function<void(int port)>& announce) {
  const std::string address = "127.0.0.1";
  // Signals go to one waiting thread, which stops the server; every other thread, the
  // server's pool included (made later, in listen_after_bind), blocks them.
  const sigset_t stop_signals = block_stop_signals();

  if (port == 0) {
    port = server.bind_to_any_port(address.c_str());
  } else if (!server.bind_to_port(address.c_str(), port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << program << ": cannot listen on " << address << " (is the port taken?)\n";
    return 1;
  }

  const Stopper stopper(server, stop_signals);
  announce(port);
  server.listen_after_bind();
  return 0;
}

}  // namespace krugovid
