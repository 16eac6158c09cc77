/*
 * Turns the argument list into a CommandLine, starting from its defaults and overwriting one field
 * per option, so the last of a repeated option wins. Each value is checked on its own as it is
 * read, by one helper for the numeric options; the rule that ties several options together runs
 * after the loop, when their order no longer matters. Any refusal leaves by UsageError, so a
 * caller never sees a half-filled result.
 */
#include "demo/site/command_line.h"

#include <cerrno>
#include <cstdlib>

namespace krugovid::demo {

const char kUsage[] =
    "usage: krugovid-demo-site [--port N] [--size N] [--seed N] [--friends N]\n"
    "                          [--friends-per-person N] [--profile-bytes N] [--rate-limit N]\n"
    "                          [--write-cache DIR]\n"
    "  --port N                port on 127.0.0.1 (default 8351; 0 picks a free one)\n"
    "  --size N                number of people (default 400; with --friends or\n"
    "                          --friends-per-person, at least as many as those need)\n"
    "  --seed N                seed of the generated network (default 1)\n"
    "  --friends N             the demo account's friends, exactly (default about 40)\n"
    "  --friends-per-person N  typical friend count of the others (default about 12;\n"
    "                          150 is a realistic network)\n"
    "  --profile-bytes N       profile pages grow to about N bytes with a wall of posts\n"
    "                          (default 0: no wall; 80000 is a realistic page)\n"
    "  --rate-limit N          answer every Nth page request with the rate-limit page\n"
    "                          (default 0: never)\n"
    "  --write-cache DIR       write krugovid's page cache (DIR/ID/profile.html and\n"
    "                          DIR/ID/friend.html) for the account and its friends, then end\n";

namespace {

// Accepts text only if strtol consumes all of it: "1e3" stops at the "e" and is refused. Empty
// text needs its own test, since there strtol stops at the terminator and yields 0.
long number(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would refuse a good value.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high) {
    throw UsageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad option beside --help still throws.
      line.help = true;
      continue;
    }
    static const char* const kKnown[] = {
        "--port",          "--size",       "--seed",       "--friends", "--friends-per-person",
        "--profile-bytes", "--rate-limit", "--write-cache"};
    bool known = false;
    // Checked before the value is asked for, so a misspelled last option is reported as unknown,
    // not as lacking a value.
    for (const char* k : kKnown) known = known || arg == k;
    if (!known) throw UsageError("unknown option " + arg);
    if (i + 1 >= args.size()) throw UsageError(arg + " wants a value");
    const std::string& value = args[++i];
    if (arg == "--port") {
      line.port = static_cast<int>(number(arg, value, 0, 65535));
    } else if (arg == "--size") {
      line.world.size = static_cast<int>(number(arg, value, 2, 2'000'000));
    } else if (arg == "--seed") {
      line.world.seed = static_cast<std::uint64_t>(number(arg, value, 0, 2'000'000'000));
    } else if (arg == "--friends") {
      // The lower bound is 1 because 0 means "not given" in the check after the loop.
      line.world.owner_friends = static_cast<int>(number(arg, value, 1, 100'000));
    } else if (arg == "--friends-per-person") {
      line.world.friends_per_person = static_cast<int>(number(arg, value, 1, 5'000));
    } else if (arg == "--profile-bytes") {
      line.site.profile_bytes = static_cast<std::size_t>(number(arg, value, 0, 10'000'000));
    } else if (arg == "--rate-limit") {
      line.site.rate_limit = static_cast<int>(number(arg, value, 0, 1'000'000));
    } else {
      // Only --write-cache gets here. A name added to kKnown without its own branch above would
      // have its value taken as the folder.
      if (value.empty()) throw UsageError("--write-cache wants a folder");
      line.write_cache = value;
    }
  }
  // Every pair of the default network is weighed: past 10000 people that takes too long.
  if (line.world.owner_friends == 0 && line.world.friends_per_person == 0 &&
      line.world.size > 10'000)
    throw UsageError("--size above 10000 needs --friends or --friends-per-person");
  return line;
}

}  // namespace krugovid::demo
