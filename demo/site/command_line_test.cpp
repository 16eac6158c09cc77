/*
 * Checks the command line parser by tables: one of argument lists with the full result each must
 * give, one of lists that must be refused with a piece of the message. Both go through
 * parse_command_line alone, so the number checks and the rule across options are covered through
 * it.
 */
#include "demo/site/command_line.h"

#include <gtest/gtest.h>

namespace krugovid::demo {
namespace {

TEST(DemoSiteCommandLine, ReadsEveryOption) {
  const struct {
    // Rows are filled by position, so the order of these fields must match the rows. Each row
    // states every field, so an option that disturbs another's default shows up.
    std::vector<std::string> args;
    int port, size;
    std::uint64_t seed;
    int friends, per_person;
    std::size_t profile_bytes;
    int rate_limit;
    std::string cache;
  } cases[] = {
      {{}, 8351, 400, 1, 0, 0, 0, 0, ""},
      {{"--friends", "1000"}, 8351, 400, 1, 1000, 0, 0, 0, ""},
      {{"--friends", "2000", "--friends-per-person", "150", "--profile-bytes", "80000"},
       8351,
       400,
       1,
       2000,
       150,
       80000,
       0,
       ""},
      {{"--port", "0", "--size", "200", "--seed", "3", "--rate-limit", "7"},
       0,
       200,
       3,
       0,
       0,
       0,
       7,
       ""},
      {{"--write-cache", "bench/data", "--friends", "10"}, 8351, 400, 1, 10, 0, 0, 0, "bench/data"},
      {{"--size", "50000", "--friends-per-person", "20"}, 8351, 50000, 1, 0, 20, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.world.size, c.size);
    EXPECT_EQ(line.world.seed, c.seed);
    EXPECT_EQ(line.world.owner_friends, c.friends);
    EXPECT_EQ(line.world.friends_per_person, c.per_person);
    EXPECT_EQ(line.site.profile_bytes, c.profile_bytes);
    EXPECT_EQ(line.site.rate_limit, c.rate_limit);
    EXPECT_EQ(line.write_cache, c.cache);
    EXPECT_FALSE(line.help);
  }
  // Help is tested apart from the table, whose loop expects it to be off. The second call shows
  // that -h takes no value and works after other options.
  EXPECT_TRUE(parse_command_line({"--help"}).help);
  EXPECT_TRUE(parse_command_line({"--friends", "5", "-h"}).help);
}

// Each row fails at a different check: 99999999999999999999 overflows long, while 20000 is within
// the range of --size and is refused only by the rule after the loop.
TEST(DemoSiteCommandLine, RefusesWhatItCannotUse) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--frends", "10"}, "unknown option --frends"},
      {{"--friends"}, "--friends wants a value"},
      {{"--friends", "0"}, "--friends wants a whole number from 1 to 100000, not \"0\""},
      {{"--friends", "1e3"}, "not \"1e3\""},
      {{"--friends", ""}, "not \"\""},
      {{"--friends-per-person", "-150"}, "--friends-per-person wants a whole number"},
      {{"--profile-bytes", "99999999999999999999"}, "--profile-bytes wants a whole number"},
      {{"--port", "65536"}, "--port wants a whole number from 0 to 65535"},
      {{"--size", "1"}, "--size wants a whole number from 2"},
      {{"--size", "20000"}, "--size above 10000 needs --friends or --friends-per-person"},
      {{"--write-cache", ""}, "--write-cache wants a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    try {
      parse_command_line(c.args);
      // Reached only when the parser returns instead of throwing.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // The expected text may be just a part of the message, so rows can leave out the range or
      // the quoted value.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace krugovid::demo
