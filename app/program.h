// What `krugovid` does with its command line, shared by the program and by the window's own
// program: the window links Qt, which a headless run never loads.
#pragma once

#include <filesystem>
#include <functional>

#include "access/settings.h"

namespace krugovid {

/// Opens the login window for a run with these settings; returns the exit status.
using WindowRunner = std::function<int(char* program, const Settings& settings)>;

/// Reads the command line, then prints the usage, runs headless, or hands over to `window`
/// (after entering the menu's work folder when asked). Returns the exit status.
int run_program(int argc, char** argv, const WindowRunner& window);

/// Whether a display is there for a window to open on; when there is none, says so on
/// standard error.
bool has_display();

/// The window's program beside this one: in the build tree the same folder, once installed
/// ../libexec/krugovid/. Found from this program's own file, never from PATH or the working
/// directory. Throws std::runtime_error when there is none.
std::filesystem::path window_program();

/// Starts the window's program in this process with the same arguments; returns only when
/// it cannot (exit status 1, the reason on standard error).
int exec_window_program(char** argv);

}  // namespace krugovid
