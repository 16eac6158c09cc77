#include "app/headless.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "access/cached_pages.h"
#include "access/data_holder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "app/desktop_open.h"
#include "app/headless_progress.h"
#include "app/headless_summary.h"
#include "app/main_thread.h"
#include "app/run_control.h"
#include "app/status_text.h"

namespace krugovid {
namespace {

// State the signal handler may touch: lock-free atomics and a terminal mode to restore.
std::atomic<MainThread*> g_worker{nullptr};
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_echo_off{false};
struct termios g_saved_terminal;

// Each stops the run at once, as Ctrl-C does, keeping every page stored so far: a desktop
// session's end (SIGHUP) and a service manager (SIGTERM) deserve the same clean end.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void restore_terminal() {
  if (g_echo_off.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

void on_stop_signal(int signal) {
  MainThread* worker = g_worker.load();
  int expected = 0;
  if (worker == nullptr || !g_stop_signal.compare_exchange_strong(expected, signal)) {
    // No run to stop yet, or a second signal: leave at once.
    restore_terminal();
    _exit(128 + signal);
  }
  worker->exit();
  static const char notice[] = "\nОстанавливаюсь\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, notice, sizeof notice - 1);
}

// A signal that ends the program while the password is typed must not leave the terminal
// without echo: the mode is restored, then the signal does what it would have done.
void on_fatal_signal(int signal) {
  restore_terminal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

class SignalGuard {
 public:
  SignalGuard() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      sigaction(kStopSignals[i], &action, &previous_[i]);
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGQUIT, &action, &previous_quit_);
  }
  ~SignalGuard() {
    g_worker = nullptr;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
      sigaction(kStopSignals[i], &previous_[i], nullptr);
    sigaction(SIGQUIT, &previous_quit_, nullptr);
  }

 private:
  struct sigaction previous_[std::size(kStopSignals)]{};
  struct sigaction previous_quit_ {};
};

std::optional<std::string> read_password() {
  if (auto from_env = take_password_from_environment()) return from_env;
  const bool terminal = isatty(STDIN_FILENO);
  if (terminal) {
    std::cerr << "Пароль: " << std::flush;
    if (tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0) {
      struct termios quiet = g_saved_terminal;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      g_echo_off = true;
      tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  restore_terminal();
  if (terminal) std::cerr << "\n";
  if (!got && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> take_password_from_environment() {
  char* value = std::getenv(kPasswordVariable);
  if (value == nullptr) return std::nullopt;
  std::string copy(value);
  // The first environment lies in the process's own memory, where /proc/PID/environ shows
  // it: the bytes go as well as the entry.
  explicit_bzero(value, copy.size());
  unsetenv(kPasswordVariable);
  return copy;
}

int run_headless(const CommandLine& line) {
  SignalGuard signals;
  const Settings& settings = line.settings;
  std::optional<std::string> password;
  if (settings.cache_only) {
    // No login needs it; out of the environment it goes all the same, before any child.
    (void)take_password_from_environment();
  } else {
    password = read_password();
    if (!password) {
      std::cerr << "krugovid: no password: set KRUGOVID_PASSWORD or give it as one line on "
                   "standard input\n";
      return kUsageExitStatus;
    }
  }

  // The working directory: the one krugovid started in, or the menu's work folder.
  const OutputFolder folder;
  Session session(settings);
  Sleeper sleeper(settings.pause_scale);
  DataHolder data_holder(folder, session, sleeper);
  sleeper.pause(1);

  // The builder keeps a copy of the callback; it reaches the progress made after the start.
  std::optional<HeadlessProgress> progress;
  const StatusCallback callback = [&progress](int num, int total, bool error) {
    if (progress) (*progress)(num, total, error);
  };

  OpenFile open_file = [](const std::filesystem::path&) { return true; };
  if (line.open) open_file = [](const std::filesystem::path& file) { return xdg_open(file); };
  WorkerEnd end = WorkerEnd::failed;
  MainThread worker(settings, folder, std::move(open_file), [&end](WorkerEnd how) { end = how; });
  const RunContext context{folder, session, data_holder, sleeper};
  const RunChoices choices{line.email, password.value_or(""), line.reload, line.upload};
  worker.set_start(
      [&]() {
        return settings.cache_only ? start_cache_only_run(context, line.email, callback)
                                   : start_run(context, choices, callback);
      },
      callback);
  // On the worker's thread, once the builder is there; the progress is read there alone
  // until the worker has ended.
  worker.set_on_begin([&]() {
    PauseForecast forecast = *worker.start_outcome().forecast;
    if (!settings.cache_only)
      std::cerr << load_estimate_text(forecast.pages(), forecast.total_pages(), forecast.seconds())
                << "\n"
                << std::flush;
    progress.emplace(std::cerr, isatty(STDERR_FILENO) != 0, settings, std::move(forecast));
    progress->begin();
  });
  worker.set_failure_note([&progress](const std::string& description) {
    progress->finish();
    std::cerr << description << std::flush;
  });
  g_worker = &worker;
  worker.start();
  worker.join();
  g_worker = nullptr;
  if (progress) progress->finish();

  const RunStart& start = worker.start_outcome();
  switch (end) {
    case WorkerEnd::completed:
      std::cout << headless_summary(
                       *worker.fip(), worker.record(), folder.absolute(),
                       start.cached ? std::optional(start.cached->missing().size()) : std::nullopt)
                << std::flush;
      return worker.record().upload_failure ? kExitUploadFailed : kExitCompleted;
    case WorkerEnd::stopped:
      std::cerr << stopped_run_note(std::filesystem::absolute(data_holder.folder()).string())
                << "\n";
      return 128 + g_stop_signal.load();
    case WorkerEnd::wrong_password:
      std::cerr << kWrongPasswordTitle << ": " << kWrongPasswordText << "\n";
      return kExitWrongPassword;
    case WorkerEnd::start_failed:
      if (start.problem == StartProblem::not_in_cache) {
        std::cerr << "krugovid: " << start.description << "\n";
        return kUsageExitStatus;
      }
      std::cerr << start.description << error_text(settings) << "\n";
      return kExitFailed;
    case WorkerEnd::failed:
      break;
  }
  return kExitFailed;
}

}  // namespace krugovid
