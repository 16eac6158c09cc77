#include "companion/serve.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace krugovid {
namespace {

using namespace std::chrono_literals;

// The threads of this process, the serving loop's helpers among them while they live.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// The serving loop ends, and leaves no thread behind, whatever stops it: a stop signal, or
// the server's owner stopping it directly.
TEST(Serve, EndsWithEveryThreadJoinedWhateverStopsIt) {
  // Blocked here, so that a signal sent to the process waits for the loop's own taker
  // instead of ending the test; the threads made below inherit the mask.
  sigset_t stop_signals, previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stop_signals, &previous), 0);

  const struct {
    const char* why;
    std::function<void(httplib::Server&)> stop;
  } cases[] = {
      {"SIGTERM", [](httplib::Server&) { ::kill(::getpid(), SIGTERM); }},
      {"SIGINT", [](httplib::Server&) { ::kill(::getpid(), SIGINT); }},
      {"stopped by its owner", [](httplib::Server& server) { server.stop(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t before = thread_count();
    httplib::Server server;
    std::atomic<int> announced{0};
    int result = -1;
    std::thread serving([&] {
      result = serve_on_loopback(server, 0, "serve_test", [&](int port) { announced = port; });
    });
    for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(2ms);
    const bool running = server.is_running();
    if (running) c.stop(server);
    serving.join();
    ASSERT_TRUE(running);
    EXPECT_GT(announced, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(thread_count(), before);
  }
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
}

}  // namespace
}  // namespace krugovid
