/*
 * Spawns a short-lived program and reaps it, to get the id of a process that is gone.
 */
#include "testing/processes.h"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace krugovid::testing {

pid_t ended_process() {
  char name[] = "true";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start true");
  // Until it is waited for, an ended child remains a zombie and its id still exists.
  if (waitpid(pid, nullptr, 0) != pid) throw std::runtime_error("cannot wait for true");
  return pid;
}

}  // namespace krugovid::testing
