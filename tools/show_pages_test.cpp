/*
 * Runs the built krugovid-inspect through the shell and checks what a user would see: exit status,
 * standard output and standard error. Most checks go through inspect(), which puts input and
 * outputs in a temporary folder made for that run, so runs share no state. The test with many
 * communities builds its own command, since it needs a deadline. Messages and the profile are
 * compared byte for byte, friend lists as parsed JSON.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "testing/temp_dir.h"

namespace krugovid {
namespace {

// The build names the tool's path and the fixture folder.
std::string fixture(const std::string& name) {
  return std::string(KRUGOVID_PAGES_TESTDATA) + "/" + name;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as "".
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Result {
  // Stays outside the exit statuses 0 to 255, so it cannot match an expected one.
  int status = -1;
  std::string out, err;
};

// Runs the tool with `mode` and `file`; with file "-" `input` is its standard input.
Result inspect(const std::string& mode, const std::string& file, const std::string& input = "") {
  testing::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the input is on disk before
  // the shell opens it. It is written even when empty, or the redirection would fail.
  std::ofstream(dir.file("in"), std::ios::binary) << input;
  // `mode` is unquoted, so an empty one disappears from the command line, while the quoted `file`
  // arrives even when empty. The paths must not contain a single quote.
  std::string command = "'" KRUGOVID_INSPECT "' " + mode + " '" + file + "' < '" + dir.file("in") +
                        "' > '" + dir.file("out") + "' 2> '" + dir.file("err") + "'";
  int raw = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(dir.file("out"));
  r.err = read_file(dir.file("err"));
  return r;
}

TEST(Inspect, ProfileOfRealPage) {
  Result r = inspect("profile", fixture("profile.html"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The ordered type keeps keys as written, so comparing dumps checks their order too. Ids sort as
  // text: "1234", "5", "77".
  auto expect = nlohmann::ordered_json::parse(R"({
    "name": "Анна Волкова", "idnum": "1048576", "univer": "МГУ им. М.В. Ломоносова",
    "faculty": "Механико-математический", "dept": "Кафедра вычислительной математики",
    "marital": "не замужем", "sex": "женский", "homepage": "Мой дневник", "icq": "123456789",
    "groups": {"1234": "Мехмат МГУ", "5": " Любители чая ", "77": "Фотоклуб «Диафрагма»"},
    "interests": ["мастер и маргарита", "музыка", "фото"]})");
  // The keys come in the documented order.
  EXPECT_EQ(r.out, expect.dump(2, ' ', false) + "\n");
}

TEST(Inspect, FriendsAndJson5) {
  Result r = inspect("friends", fixture("friends.html"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out),
            nlohmann::json::parse(R"({"123": "John Smith", "2051": "Оля Смирнова",
                                      "31337": "Дмитрий Иванов", "40960": "Пётр Ёлкин"})"));

  // Covers hexadecimal (0x10 is 16), single quotes, a trailing comma and a comment; Infinity comes
  // out as null.
  r = inspect("json5", "-", "{a: [0x10, 'б', Infinity,], // c\n}");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(R"({"a": [16, "б", null]})"));

  // A page that is no profile counts as read: status 0 and null.
  r = inspect("profile", "-", "<html><title>no profile</title></html>");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");

  r = inspect("friends", "-", "<html></html>");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
}

// A profile with many communities: the output must be built in one pass. The deadline is a
// guard against quadratic work (minutes at this size), far above what one pass takes.
TEST(Inspect, ProfileWithManyCommunitiesInOnePass) {
  constexpr int kCommunities = 200000;
  std::string page = read_file(fixture("profile.html"));
  const std::string first_club = "<a href='club1234'>";
  const size_t at = page.find(first_club);
  // Also stops here if the fixture could not be read.
  ASSERT_NE(at, std::string::npos);
  std::string clubs;
  // The ids run from "90" to "9199999", all different and none equal to the fixture's 1234, 5 or
  // 77, hence the count of 200000 + 3 below.
  for (int i = 0; i < kCommunities; ++i)
    clubs += "<a href='club9" + std::to_string(i) + "'>c" + std::to_string(i) + "</a>, ";
  page.insert(at, clubs);
  testing::TempDir dir;
  std::ofstream(dir.file("big.html"), std::ios::binary) << page;

  // `timeout` ends a slow run with a nonzero status, which fails the assertion below.
  const std::string command = "timeout 60 '" KRUGOVID_INSPECT "' profile '" + dir.file("big.html") +
                              "' > '" + dir.file("out") + "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "status " << raw;
  const std::string out = read_file(dir.file("out"));
  const auto groups = nlohmann::json::parse(out)["groups"];
  ASSERT_EQ(groups.size(), kCommunities + 3u);
  EXPECT_EQ(groups["90"], "c0");
  EXPECT_EQ(groups["9199999"], "c199999");
  // The keys keep their documented order, the order of the ids as text.
  const size_t first = out.find("\"1234\": ");
  const size_t middle = out.find("\"77\": ");
  const size_t last = out.find("\"99999\": ");
  EXPECT_TRUE(first < middle && middle < last) << first << " " << middle << " " << last;
}

TEST(Inspect, FailuresGiveOneLineAndStatusOne) {
  const std::string usage =
      "usage: krugovid-inspect profile|friends|json5 FILE (- for standard input)\n";
  // Positions count from the start of the parsed piece, not of the page: in "{list: [1 2]}" the 2
  // is column 11, and 0x98 is offset 0 of the name after "X | ". The 513th bracket is the first
  // beyond 512 levels. "/" opens but fails on reading, which reaches the second file error.
  struct {
    std::string mode, file, input, err;
  } cases[] = {
      {"profile", "-", "\xEF\xE0\xF0\xEE\xEB\xFC \xED\xE5\xE2\xE5\xF0\xED\xFB\xE9",
       "krugovid-inspect: -: Wrong password\n"},
      {"profile", "-", "<title>X | \x98</title><a href='friend.php?id=1&1'>x</a>",
       "krugovid-inspect: -: cannot decode byte 0x98 at offset 0 from cp1251\n"},
      {"friends", "-", "<script>friendsInfo = {list: [[1]]}</script>",
       "krugovid-inspect: -: friend list: list[0] is not an array of an id and names\n"},
      {"friends", "-", "<script>friendsInfo = {list: [1 2]}</script>",
       "krugovid-inspect: -: line 1, column 11: expected ',' or ']' instead of '2'\n"},
      {"json5", "-", "{\n  a: 'x\n'}",
       "krugovid-inspect: -: line 2, column 8: line break inside a string\n"},
      {"json5", "-", "\xFF\xFE",
       "krugovid-inspect: -: line 1, column 1: unexpected byte that is not UTF-8\n"},
      {"json5", "-", std::string(100000, '['),
       "krugovid-inspect: -: line 1, column 513: nesting deeper than 512 levels\n"},
      {"json5", "/nonexistent/page.html", "",
       "krugovid-inspect: /nonexistent/page.html: cannot open: No such file or directory\n"},
      {"json5", "/", "", "krugovid-inspect: /: cannot read: Is a directory\n"},
      {"page", "-", "", usage},
      {"profile", "", "", "krugovid-inspect: : cannot open: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // Cut short because one input is 100,000 brackets.
    SCOPED_TRACE(c.mode + " " + c.file + " " + c.input.substr(0, 60));
    Result r = inspect(c.mode, c.file, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The tool gets a single empty argument here, so the argument count is wrong.
  Result r = inspect("", "", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, usage);
}

TEST(Inspect, HelpNamesEveryModeOnStandardOutput) {
  // The empty file name is still passed as a second argument; help is recognised before arguments
  // are counted.
  Result r = inspect("--help", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* piece : {"Usage: krugovid-inspect MODE FILE", "\n  profile ", "\n  friends ",
                            "\n  json5 ", "standard input"}) {
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
  }
}

}  // namespace
}  // namespace krugovid
