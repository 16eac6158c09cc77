// The headless mode: one run on the road of OK and the worker, without a window, for
// scripts and machines without a display.
#pragma once

#include "app/command_line.h"

namespace krugovid {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitWrongPassword = 2;
inline constexpr int kExitInterrupted = 130;

/// Runs once with the options of `line` in the working directory and returns the exit
/// status: 0 completed, 1 failed (error.log written), 2 wrong password, 130 stopped by
/// SIGINT after the friend being read. The password comes from KRUGOVID_PASSWORD, else as
/// one line on stdin (not echoed on a terminal).
int run_headless(const CommandLine& line);

}  // namespace krugovid
