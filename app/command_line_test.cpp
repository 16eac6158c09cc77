/*
 * Feeds argument lists to parse_command_line and compares the fields of the result, or the exact
 * text of the UsageError. The accepted forms come first, then the table of refusals, and last a
 * check that the help text mentions what it should. Nothing here touches the network or the file
 * system: the addresses and the CA path are just parsed or stored.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace krugovid {
namespace {

TEST(CommandLine, NoArgumentsMeanTheWindowWithDefaultSettings) {
  const CommandLine line = parse_command_line({});
  EXPECT_FALSE(line.headless);
  EXPECT_FALSE(line.help);
  EXPECT_EQ(line.settings.network_base, Settings{}.network_base);
  EXPECT_EQ(line.settings.companion_base, Settings{}.companion_base);
  EXPECT_EQ(line.settings.pause_scale, 1.0);
}

TEST(CommandLine, ReadsHeadlessOptionsAndSettings) {
  // Mixes both spellings of a value, after "=" and as the next argument, in one list, so that a
  // value read wrongly would shift the options behind it.
  const CommandLine line = parse_command_line(
      {"--headless", "--email", "a@b.ru", "--reload", "--no-upload", "--open",
       "--network-base=http://site:81", "--companion-base", "https://comp/", "--bug-report",
       "bugs@x", "--ca-file", "/tmp/ca.pem", "--pause-scale", "0.25"});
  EXPECT_TRUE(line.headless);
  EXPECT_EQ(line.email, "a@b.ru");
  EXPECT_TRUE(line.reload);
  EXPECT_FALSE(line.upload);
  EXPECT_TRUE(line.open);
  EXPECT_EQ(line.settings.network_base, "http://site:81");
  // The trailing "/" of the argument is gone, since requests add their own.
  EXPECT_EQ(line.settings.companion_base, "https://comp");
  EXPECT_EQ(line.settings.bug_report, "bugs@x");
  EXPECT_EQ(line.settings.ca_file, "/tmp/ca.pem");
  // An exact comparison is sound here because 0.25 has an exact binary form.
  EXPECT_EQ(line.settings.pause_scale, 0.25);
}

TEST(CommandLine, HeadlessDefaultsUploadWithoutReloadOrBrowser) {
  // --email stands before --headless on purpose: the rule that ties them is applied after the
  // whole list is read.
  const CommandLine line = parse_command_line({"--email", "a@b.ru", "--headless"});
  EXPECT_TRUE(line.upload);
  EXPECT_FALSE(line.reload);
  EXPECT_FALSE(line.open);
  EXPECT_FALSE(line.settings.anonymous_upload);

  const CommandLine anonymous =
      parse_command_line({"--headless", "--email", "a@b.ru", "--anonymous-upload"});
  // The option changes what is uploaded, not whether, so both fields are true.
  EXPECT_TRUE(anonymous.upload);
  EXPECT_TRUE(anonymous.settings.anonymous_upload);
}

TEST(CommandLine, CacheOnlyUploadsNothing) {
  // The first list spells out its type because the loop has to deduce the element type from it; a
  // bare braced list gives nothing to deduce from.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--headless", "--email", "a@b.ru", "--cache-only"},
        {"--headless", "--email", "a@b.ru", "--cache-only", "--no-upload", "--open"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CommandLine line = parse_command_line(args);
    EXPECT_TRUE(line.settings.cache_only);
    // False in both rows, though only the second passes --no-upload: the parser clears it for
    // --cache-only.
    EXPECT_FALSE(line.upload);
    EXPECT_FALSE(line.reload);
  }
  EXPECT_FALSE(parse_command_line({"--headless", "--email", "a@b.ru"}).settings.cache_only);
}

TEST(CommandLine, FromMenuServesBothModes) {
  const struct {
    std::vector<std::string> args;
    bool from_menu, headless;
  } cases[] = {
      {{}, false, false},
      {{"--from-menu"}, true, false},
      {{"--headless", "--email", "a@b.ru", "--from-menu"}, true, true},
  };
  // The empty list is the baseline; the other rows show that --from-menu neither needs --headless
  // nor turns it on.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.from_menu, c.from_menu);
    EXPECT_EQ(line.headless, c.headless);
  }
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  // --reload without --headless would be refused, so passing shows that the return for help comes
  // before that rule.
  EXPECT_TRUE(parse_command_line({"--reload", "--help"}).help);
  const CommandLine line = parse_command_line({"--reload", "--version"});
  EXPECT_TRUE(line.version);
  EXPECT_FALSE(line.help);
}

// Each row breaks one rule and expects its full message, so rewording a message means changing it
// here too. Where a row could break several, the parser's order decides: what the loop finds comes
// first, then the rules across options, then the addresses. That is why the headless rows with a
// bad address also carry an e-mail.
TEST(CommandLine, RejectsWhatItCannotUnderstand) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--headless"}, "--headless needs --email EMAIL"},
      {{"--email", "a@b.ru"}, "--email needs --headless"},
      {{"--reload"}, "--reload needs --headless"},
      {{"--open"}, "--open needs --headless"},
      {{"--anonymous-upload"}, "--anonymous-upload needs --headless"},
      {{"--headless", "--email", "a", "--no-upload", "--anonymous-upload"},
       "--anonymous-upload and --no-upload cannot go together"},
      {{"--cache-only"}, "--cache-only needs --headless"},
      {{"--headless", "--email", "a", "--cache-only", "--reload"},
       "--cache-only and --reload cannot go together"},
      {{"--headless", "--email", "a", "--reload", "--cache-only"},
       "--cache-only and --reload cannot go together"},
      {{"--headless", "--email", "a", "--cache-only", "--anonymous-upload"},
       "--cache-only uploads nothing: it cannot go with --anonymous-upload"},
      {{"--network-base"}, "--network-base wants a value"},
      {{"--pause-scale", "-1"}, "--pause-scale wants a number of zero or more, not \"-1\""},
      {{"--pause-scale", "fast"}, "--pause-scale wants a number of zero or more, not \"fast\""},
      {{"--pause-scale", "nan"}, "--pause-scale wants a number of zero or more, not \"nan\""},
      {{"--reload=yes"}, "--reload takes no value"},
      {{"--from-menu=1"}, "--from-menu takes no value"},
      {{"--version=2"}, "--version takes no value"},
      // Addresses are checked before anything is asked, with or without an upload.
      {{"--companion-base", "http://localhost:8352"},
       "--companion-base \"http://localhost:8352\": it must begin with https://"},
      {{"--headless", "--email", "a", "--no-upload", "--companion-base=localhost:8352"},
       "--companion-base \"localhost:8352\": it must begin with https://"},
      {{"--network-base", "127.0.0.1:8351"},
       "--network-base \"127.0.0.1:8351\": it must begin with http:// or https://"},
      {{"--network-base", "http://"},
       "--network-base \"http://\": it cannot be read as an address"},
      {{"--network-base", "http://site/vk?id=1"},
       "--network-base \"http://site/vk?id=1\": it may hold only the scheme, the host and the "
       "port"},
      {{"--headless", "--email", "a@b.ru", "--password", "x"},
       "the password is never taken from the command line: set KRUGOVID_PASSWORD or type it "
       "on standard input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      parse_command_line(c.args);
      // Reached only when nothing was thrown. An exception of another type is not caught below,
      // and GoogleTest reports it as a failure of the whole test.
      ADD_FAILURE() << "no UsageError";
    } catch (const UsageError& error) {
      // Compares contents, not pointers, because the expected side is a std::string.
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

// The list is kept by hand and not drawn from the parser, so a new option has to be added here as
// well. It also holds the password variable and some of the output files. A plain search is enough
// to find a name but says nothing about the description beside it.
TEST(CommandLine, UsageNamesEveryOption) {
  const std::string text = usage_text("krugovid");
  for (const char* option :
       {"--headless",         "--email",      "--reload",       "--no-upload",
        "--anonymous-upload", "--open",       "--network-base", "--companion-base",
        "--bug-report",       "--ca-file",    "--pause-scale",  "--help",
        "--version",          "--from-menu",  "--cache-only",   "KRUGOVID_PASSWORD",
        "friends.graphml",    "friends.gexf", "changes.txt",    "accounts.txt"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(text.find(option), std::string::npos);
  }
}

}  // namespace
}  // namespace krugovid
