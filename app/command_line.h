// The program's command line: the settings of both modes (none are saved) and the
// options of the headless mode.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "access/settings.h"

namespace krugovid {

/// A command line that cannot be understood; the message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Exit status of a command line that cannot be understood (sysexits' EX_USAGE).
inline constexpr int kUsageExitStatus = 64;

struct CommandLine {
  Settings settings;
  bool help = false;
  bool version = false;
  bool headless = false;
  std::string email;
  bool reload = false;
  bool upload = true;
  bool open = false;
  bool from_menu = false;  // work in ~/krugovid, not in the working directory
};

/// Reads the arguments after the program name, e.g. {"--headless", "--email", "a@b.ru"}.
/// Each option taking a value accepts it as the next argument or after "=". Throws
/// UsageError on an unknown option, a missing or bad value, headless options without
/// --headless, or --headless without --email.
CommandLine parse_command_line(const std::vector<std::string>& args);

/// The text of --help for a program called `program`.
std::string usage_text(const std::string& program);

}  // namespace krugovid
