// krugovid_run_limited: runs a program for a test from a small process of its own, so that
// the program's peak memory counts none of the test's (a child's peak starts from the memory
// of the process it was started from).
//
//   krugovid_run_limited CPU_SECONDS OUT ERR PROGRAM [ARGS...]
//
// runs PROGRAM with at most CPU_SECONDS of processor time (so that a hang ends as a failure),
// its standard output in OUT and its errors in ERR, and prints "STATUS PEAK_KIB": its exit
// status (-1 when a signal ended it) and its peak resident memory in KiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: krugovid_run_limited CPU_SECONDS OUT ERR PROGRAM [ARGS...]\n");
    return 2;
  }
  // Limits are inherited: this process's own share of the processor time is negligible.
  const rlim_t seconds = std::strtoul(argv[1], nullptr, 10);
  const rlimit cpu = {seconds, seconds};
  if (setrlimit(RLIMIT_CPU, &cpu) != 0) {
    std::fprintf(stderr, "krugovid_run_limited: setrlimit: %s\n", std::strerror(errno));
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[4], &actions, nullptr, argv + 4, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "krugovid_run_limited: cannot run %s: %s\n", argv[4],
                 std::strerror(error));
    return 2;
  }
  int raw = 0;
  rusage usage = {};
  while (wait4(pid, &raw, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "krugovid_run_limited: wait4: %s\n", std::strerror(errno));
      return 2;
    }
  }
  std::printf("%d %ld\n", WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, usage.ru_maxrss);
  return 0;
}
