/*
 * Turns the argument list into a CommandLine in two stages. A loop reads one option per turn,
 * storing its value and throwing UsageError on what is wrong with that option by itself. Once the
 * loop is over come the rules that span options, then the address checks, so the order of the
 * arguments does not matter to them. The help text is built separately and has to be kept in step
 * with the loop by hand.
 */
#include "app/command_line.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace krugovid {
namespace {

double parse_scale(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The end pointer must reach the end of the text, which refuses "1x"; empty text would pass that
  // test and needs its own. strtod also accepts "nan" and "inf" and turns "1e999" into infinity,
  // all of which isfinite refuses.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0)
    throw UsageError("--pause-scale wants a number of zero or more, not \"" + text + "\"");
  return value;
}

// A base address without its trailing "/": every request adds "/" and a page to it.
std::string base_address(std::string text) {
  while (text.ends_with('/') && !text.ends_with("//")) text.pop_back();
  return text;
}

// Addresses are checked before anything is asked, so that a mistake in one costs no run.
void check_address(const char* option, const std::string& base, bool https_only) {
  const std::string problem = base_address_problem(base, https_only);
  if (!problem.empty()) throw UsageError(std::string(option) + " \"" + base + "\": " + problem);
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool headless_only = false;  // an option that means nothing without --headless was given
  std::string headless_option;
  for (size_t i = 0; i < args.size(); ++i) {
    // A copy, because the name is cut at "=" below while the unknown-option message quotes the
    // whole argument.
    std::string name = args[i];
    std::optional<std::string> inline_value;
    if (name.rfind("--", 0) == 0) {
      // The first "=" splits, so "--bug-report=a=b" gives the value "a=b". "--email=" gives an
      // empty value, which is not the same as none: the next argument is then left alone.
      if (const auto eq = name.find('='); eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name.erase(eq);
      }
    }
    // Takes the next argument whatever it looks like, which is how "-1" reaches parse_scale. It
    // moves i past that argument, so a branch must call it just once.
    const auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(name + " wants a value");
      return args[++i];
    };
    const auto no_value = [&] {
      if (inline_value) throw UsageError(name + " takes no value");
    };
    const auto headless_flag = [&] {
      headless_only = true;
      if (headless_option.empty()) headless_option = name;
    };

    if (name == "--help" || name == "-h") {
      no_value();
      line.help = true;
    } else if (name == "--version") {
      no_value();
      line.version = true;
    } else if (name == "--headless") {
      no_value();
      line.headless = true;
    } else if (name == "--email") {
      headless_flag();
      line.email = value();
    } else if (name == "--reload") {
      // Checked before the headless flag is noted; "--reload=yes" is refused here for its value,
      // even without --headless.
      no_value();
      headless_flag();
      line.reload = true;
    } else if (name == "--no-upload") {
      no_value();
      headless_flag();
      line.upload = false;
    } else if (name == "--anonymous-upload") {
      no_value();
      headless_flag();
      line.settings.anonymous_upload = true;
    } else if (name == "--cache-only") {
      no_value();
      headless_flag();
      line.settings.cache_only = true;
    } else if (name == "--open") {
      no_value();
      headless_flag();
      line.open = true;
    } else if (name == "--from-menu") {
      no_value();
      line.from_menu = true;
    } else if (name == "--network-base") {
      // Stored now and checked after the loop, so a bad address does not get in the way of --help.
      // When the option is repeated the last one counts.
      line.settings.network_base = base_address(value());
    } else if (name == "--companion-base") {
      line.settings.companion_base = base_address(value());
    } else if (name == "--bug-report") {
      line.settings.bug_report = value();
    } else if (name == "--ca-file") {
      line.settings.ca_file = value();
    } else if (name == "--pause-scale") {
      line.settings.pause_scale = parse_scale(value());
    } else if (name == "--password" || name == "--pass") {
      // Anything on the command line is visible to every user of the machine.
      throw UsageError(
          "the password is never taken from the command line: set "
          "KRUGOVID_PASSWORD or type it on standard input");
    } else {
      throw UsageError("unknown option \"" + args[i] + "\"");
    }
  }
  // Returns ahead of the rules across options, so "--reload --help" is accepted. Errors thrown
  // inside the loop, such as an unknown option, still come first, wherever --help stands.
  if (line.help || line.version) return line;
  if (headless_only && !line.headless) throw UsageError(headless_option + " needs --headless");
  // Also catches an e-mail given as empty, as in "--email=".
  if (line.headless && line.email.empty()) throw UsageError("--headless needs --email EMAIL");
  if (line.settings.anonymous_upload && !line.upload)
    throw UsageError("--anonymous-upload and --no-upload cannot go together");
  // Defaults pass through the same check as given addresses. The network may use http or https,
  // the companion https alone.
  check_address("--network-base", line.settings.network_base, false);
  check_address("--companion-base", line.settings.companion_base, true);
  if (line.settings.cache_only) {
    // It asks no server anything, so it cannot read pages anew or publish.
    if (line.reload) throw UsageError("--cache-only and --reload cannot go together");
    if (line.settings.anonymous_upload)
      throw UsageError("--cache-only uploads nothing: it cannot go with --anonymous-upload");
    // Settles the matter in one field: upload is false after --cache-only whether or not
    // --no-upload was given, and giving both is no error.
    line.upload = false;
  }
  return line;
}

// The default addresses are read from a fresh Settings, so the text follows a change in
// settings.h. The default pause factor is written out as 1 and must be changed here by hand.
// Neighbouring literals join by themselves; a "+" is needed only around the std::string values.
std::string usage_text(const std::string& program) {
  return "Usage: " + program + " [SETTINGS]\n" + "  or:  " + program +
         " --headless --email EMAIL [--reload] [--no-upload | --anonymous-upload] [--open]"
         " [SETTINGS]\n" +
         "  or:  " + program +
         " --headless --email EMAIL --cache-only [--open] [SETTINGS]\n"
         "Opens the login window; with --headless it makes one run without a window, the\n"
         "password coming from the environment variable KRUGOVID_PASSWORD, else as one line\n"
         "on standard input.\n"
         "\n"
         "Headless options:\n"
         "  --email EMAIL          the account's e-mail\n"
         "  --reload               load every page anew: the page cache \"data/\" is emptied\n"
         "                         once the login has worked, never before\n"
         "  --no-upload            do not publish the report on the companion server\n"
         "  --anonymous-upload     publish it with \"Друг 1\", \"Друг 2\", ... for the names and\n"
         "                         numbers for the ids, without links to the site or home\n"
         "                         pages; the local files keep the real data\n"
         "  --cache-only           make the report from the page cache alone, with no login,\n"
         "                         no request and no upload (no password is asked): friends\n"
         "                         whose pages are not in the cache are left unread; the\n"
         "                         account is found by a run that logged in with EMAIL here\n"
         "  --open                 show \"result.html\" in the web browser at the end\n"
         "\n"
         "Folder:\n"
         "  --from-menu            work in ~/krugovid, made when missing, instead of the\n"
         "                         working directory (the desktop menu's entry uses this)\n"
         "\n"
         "Settings (none are saved):\n"
         "  --network-base URL     the social network (default " +
         Settings{}.network_base +
         ")\n"
         "  --companion-base URL   the companion server, https only (default " +
         Settings{}.companion_base +
         ")\n"
         "  --bug-report TEXT      the address shown for bug reports (default " +
         Settings{}.bug_report +
         ")\n"
         "  --ca-file PATH         extra CA certificates (PEM) trusted for the companion server\n"
         "  --pause-scale FACTOR   multiplies every pause, start-up and login included (default "
         "1)\n"
         "  --help                 shows this text\n"
         "  --version              shows the version\n"
         "\n"
         "Every file (data/, result.html, icqnumbers.clb, friends.graphml, friends.gexf,\n"
         "changes.txt, accounts.txt, error.log) is read and written in the working directory,\n"
         "or in ~/krugovid with --from-menu.\n"
         "Headless exit status: 0 the run completed, 1 a failure (see error.log), 2 a wrong\n"
         "password, 3 the run completed but the upload failed (the report and the contact list\n"
         "are written all the same), 130 stopped by Ctrl-C, 64 a command line that cannot be\n"
         "understood, an address that cannot serve, or --cache-only without the account's pages\n"
         "in the cache.\n";
}

}  // namespace krugovid
