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

using testing::read_file;

// The build names the tool's path and the fixture folder.
std::string fixture(const std::string& name) {
  return std::string(KRUGOVID_PAGES_TESTDATA) + "/" + name;
}

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs the tool with `mode` and `file`; with file "-" `input` is its standard input.
Result inspect(const std::string& mode, const std::string& file, const std::string& input = "") {
  testing::TempDir dir;
  std::ofstream(dir.file("in"), std::ios::binary) << input;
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

  r = inspect("json5", "-", "{a: [0x10, 'б', Infinity,], // c\n}");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(R"({"a": [16, "б", null]})"));

  r = inspect("profile", "-", "<html><title>no profile</title></html>");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "null\n");

  r = inspect("friends", "-", "<html></html>");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
}

TEST(Inspect, FailuresGiveOneLineAndStatusOne) {
  const std::string usage =
      "usage: krugovid-inspect profile|friends|json5 FILE (- for standard input)\n";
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
    SCOPED_TRACE(c.mode + " " + c.file + " " + c.input.substr(0, 60));
    Result r = inspect(c.mode, c.file, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  Result r = inspect("", "", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, usage);
}

TEST(Inspect, HelpNamesEveryModeOnStandardOutput) {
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
