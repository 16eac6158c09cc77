// krugovid-bench-measure: the figures of the whole-run benchmark.
//
//   krugovid-bench-measure run [--terminal] -- PROGRAM ARGS...
//       runs the program and prints "wall_s user_s sys_s peak_rss_kib" on stdout; exits with
//       the program's status. With --terminal the program's standard streams are a pseudo
//       terminal whose output is read and dropped; else they are left as they are.
//   krugovid-bench-measure floor CACHE USER_ID [REPEATS]
//       reads each cached page that a run of USER_ID needs once, whole into one reused
//       buffer, and prints "cpu_s wall_s pages bytes": the least of REPEATS (default 3) rounds.
//
// A warm run needs the user's profile and friend list and every friend's profile and friend
// list: the floor is what reading them costs, whatever the run does with them.

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/cache_folder.h"
#include "pages/friends_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

// The process's CPU time, user and system, as the scheduler counts it: finer than rusage.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "krugovid-bench-measure: %s\n", what.c_str());
  std::exit(2);
}

int run(char** argv, bool terminal) {
  const auto start = Clock::now();
  int master = -1;
  const pid_t child = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (child < 0) fail(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    execvp(argv[0], argv);
    std::fprintf(stderr, "krugovid-bench-measure: cannot run %s: %s\n", argv[0],
                 std::strerror(errno));
    _exit(127);
  }
  if (terminal) {
    // Drain the terminal until the program's side closes (EIO once it has ended).
    char sink[4096];
    for (;;) {
      const ssize_t n = ::read(master, sink, sizeof sink);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ::close(master);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail(std::string("wait4: ") + std::strerror(errno));
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.3f %.3f %.3f %ld\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
              usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Reads a whole file into `buffer`, whose storage is kept from call to call.
size_t read_into(const std::string& path, std::string& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail("cannot stat " + path);
  buffer.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot read " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done;
}

int floor(const std::string& cache, const std::string& user, int repeats) {
  std::string buffer;
  const auto page = [&cache](const std::string& id, const krugovid::PageKind& kind) {
    return krugovid::page_file(cache, id, kind.cache_name).string();
  };
  const krugovid::PageKind& profile = krugovid::kProfilePage;
  const krugovid::PageKind& list = krugovid::kFriendListPage;
  read_into(page(user, list), buffer);
  std::vector<std::string> friends;
  for (const auto& [id, unused] : krugovid::parse_friends_page(buffer)) friends.emplace_back(id);

  std::vector<std::string> paths = {page(user, profile), page(user, list)};
  for (const std::string& id : friends) {
    paths.push_back(page(id, profile));
    paths.push_back(page(id, list));
  }

  double best_cpu = 1e300, best_wall = 1e300;
  size_t bytes = 0;
  for (int round = 0; round < repeats; ++round) {
    bytes = 0;
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    for (const std::string& path : paths) bytes += read_into(path, buffer);
    best_wall = std::min(best_wall, std::chrono::duration<double>(Clock::now() - start).count());
    best_cpu = std::min(best_cpu, cpu_seconds() - cpu_start);
  }
  std::printf("%.3f %.3f %zu %zu\n", best_cpu, best_wall, paths.size(), bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: krugovid-bench-measure run [--terminal] -- PROGRAM ARGS...\n"
      "       krugovid-bench-measure floor CACHE USER_ID [REPEATS]";
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0) {
    const bool terminal = std::strcmp(argv[2], "--terminal") == 0;
    if (std::strcmp(argv[terminal ? 3 : 2], "--") == 0 && argc > (terminal ? 4 : 3))
      return run(argv + (terminal ? 4 : 3), terminal);
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "floor") == 0) {
    const int repeats = argc == 5 ? std::atoi(argv[4]) : 3;
    if (repeats < 1) fail("REPEATS must be a whole number from 1 on");
    try {
      return floor(argv[2], argv[3], repeats);
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
  std::fprintf(stderr, "%s\n", usage.c_str());
  return 2;
}
