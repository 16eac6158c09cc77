/*
 * Turns the command line into one of four outcomes: usage, version, a headless run or the window,
 * with failures of the run reported on standard error and as an exit status. The window is reached
 * through a callback, so this code needs no Qt itself. The remaining functions check for a
 * display, locate the window's separate program and replace the current process with it.
 */
#include "app/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/about.h"
#include "app/command_line.h"
#include "app/headless.h"
#include "app/work_folder.h"

namespace krugovid {

// Needs an argc of at least 1, because the arguments are taken from argv + 1 on.
int run_program(int argc, char** argv, const WindowRunner& window) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  try {
    line = parse_command_line(args);
  } catch (const UsageError& error) {
    std::cerr << "krugovid: " << error.what() << "\nTry \"krugovid --help\".\n";
    return kUsageExitStatus;
  }
  // The window never reads it: out it goes, before any child can inherit it.
  if (!line.headless) (void)take_password_from_environment();
  if (line.help) {
    std::cout << usage_text("krugovid");
    return 0;
  }
  if (line.version) {
    std::cout << "krugovid " << program_version() << "\n";
    return 0;
  }
  // Changing the folder is inside the try too, so a failure there ends with a message and status 1
  // before any run begins.
  try {
    // The menu starts programs in the home folder, which krugovid's files must not litter.
    if (line.from_menu) enter_work_folder(menu_work_folder(std::getenv("HOME")));
    if (line.headless) return run_headless(line);
    return window(argv[0], line.settings);
  } catch (const std::exception& failure) {
    std::cerr << "krugovid: " << failure.what() << "\n";
    return 1;
  }
}

bool has_display() {
  // One variable that is set and not empty is enough; whether a display really answers is not
  // tried. QT_QPA_PLATFORM counts because it can choose a Qt platform that needs neither X nor
  // Wayland.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  std::cerr << "krugovid: no display for the window; use --headless (see --help)\n";
  return false;
}

std::filesystem::path window_program() {
  std::error_code error;
  // On Linux this link names the executable that is running, whatever argv[0] says.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("cannot find the program's own file: " + error.message());
  const std::filesystem::path folder = self.parent_path();
  const std::filesystem::path beside = folder / "krugovid-window";
  const std::filesystem::path installed =
      folder / ".." / "libexec" / "krugovid" / "krugovid-window";
  // The neighbour is tried first, so a build tree uses its own window program; from /usr/bin the
  // second choice is /usr/bin/../libexec/krugovid/krugovid-window.
  for (const std::filesystem::path* candidate : {&beside, &installed})
    if (::access(candidate->c_str(), X_OK) == 0) return *candidate;
  throw std::runtime_error("the window's program is missing: neither " + beside.string() + " nor " +
                           installed.string());
}

int exec_window_program(char** argv) {
  try {
    const std::filesystem::path program = window_program();
    ::execv(program.c_str(), argv);
    // Reached only when execv fails: on success the new program has taken over this process.
    std::cerr << "krugovid: cannot start the window's program " << program.string() << ": "
              << std::strerror(errno) << "\n";
  } catch (const std::exception& failure) {
    std::cerr << "krugovid: " << failure.what() << "\n";
  }
  return 1;
}

}  // namespace krugovid
