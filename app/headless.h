// The headless mode: one run on the road of OK and the worker, without a window, for
// scripts and machines without a display.
#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"

namespace krugovid {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitWrongPassword = 2;
inline constexpr int kExitUploadFailed = 3;
inline constexpr int kExitInterrupted = 130;

/// The environment variable that may hold the password.
inline constexpr const char* kPasswordVariable = "KRUGOVID_PASSWORD";

/// The password from KRUGOVID_PASSWORD, which is taken out of the environment (and its bytes
/// zeroed) so that no child and no reader of /proc/PID/environ finds it; nothing when unset.
std::optional<std::string> take_password_from_environment();

/// Runs once with the options of `line` in the working directory and returns the exit
/// status: 0 completed, 1 failed (error.log written), 2 wrong password, 3 completed but the
/// upload failed (error.log written), 128 + the signal's number when SIGINT, SIGTERM or
/// SIGHUP stopped it (130 for SIGINT). The password comes from KRUGOVID_PASSWORD, which is then
/// taken out of the environment, else as one line on stdin (not echoed on a terminal; the echo
/// comes back whatever ends the prompt).
int run_headless(const CommandLine& line);

}  // namespace krugovid
