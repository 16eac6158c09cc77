// Processes for tests that need one: no fork in a test process, which may have threads.
#pragma once

#include <sys/types.h>

namespace krugovid::testing {

/// The id of a process that has ended: `true`, spawned and waited for. Throws
/// std::runtime_error when it cannot be started.
pid_t ended_process();

}  // namespace krugovid::testing
