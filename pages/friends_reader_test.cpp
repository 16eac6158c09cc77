#include "pages/friends_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pages/lenient_json.h"
#include "pages/text.h"

namespace krugovid {
namespace {

std::string cp(std::string_view utf8) { return utf8_to_cp1251(utf8); }

// id -> name of the map, ordered for comparison.
std::map<std::string, std::string> names(const FriendNames& people) {
  return {people.begin(), people.end()};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(FriendsReader, ReadsRealPage) {
  std::string bytes = read_file("testdata/friends.html");
  ASSERT_FALSE(bytes.empty());
  FriendNames people = parse_friends_page(bytes);
  EXPECT_EQ(names(people), (std::map<std::string, std::string>{{"123", "John Smith"},
                                                               {"2051", "Оля Смирнова"},
                                                               {"31337", "Дмитрий Иванов"},
                                                               {"40960", "Пётр Ёлкин"}}));
}

TEST(FriendsReader, FindsTheBlock) {
  struct {
    std::string page;
    std::map<std::string, std::string> people;
  } cases[] = {
      {"<script>friendsInfo={list:[[1,{f:'А',l:'Б'}]]}</script>", {{"1", "А Б"}}},
      {"<script>friendsInfo \t\v\f\r\n=\n\v{list:[[1,{f:'А',l:'Б'}]]}\n</script>", {{"1", "А Б"}}},
      {"<html><body>no list</body></html>", {}},
      {"<script>friendsInfo = \n\v </script>", {}},
      {"<script>friendsInfo = </script>", {}},
      {"<script type='text/javascript'>friendsInfo = {list:[[1,{f:'А',l:'Б'}]]}</script>", {}},
      {"<script>\nfriendsInfo = {list:[[1,{f:'А',l:'Б'}]]}</script>", {}},
      {"<script>friendsInfo = {list:[[1,{f:'А',l:'Б'}]]}", {}},
      {"<SCRIPT>friendsInfo = {list:[[1,{f:'А',l:'Б'}]]}</SCRIPT>", {}},
      {"<script>friendsInfo = {list:[]}</script>", {}},
      // Only the text up to the first "</script>" counts.
      {"<script>friendsInfo = {list:[[1,{f:'А',l:'Б'}]]}</script><script>x = '</script>'</script>",
       {{"1", "А Б"}}},
      {"<script>friendsInfo;</script><script>friendsInfo = {list:[[2,{f:'В',l:'Г'}]]};</script>",
       {{"2", "В Г"}}},
      {"<script>friendsInfo = {list:[[1,{f:'А',l:'Б'}]], other: 'x'}</script>"
       "<script>friendsInfo = {list:[[2,{f:'В',l:'Г'}]]}</script>",
       {{"1", "А Б"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(names(parse_friends_page(cp(c.page))), c.people);
  }
}

TEST(FriendsReader, Entries) {
  struct {
    std::string list;
    std::map<std::string, std::string> people;
  } cases[] = {
      {"[[5, {f:'', l:'Б'}]]", {{"5", " Б"}}},
      {"[[5, {f:'А', l:''}]]", {{"5", "А "}}},
      {"[[5, {f:' А ', l:' Б '}]]", {{"5", " А   Б "}}},
      {"[[5, {f:'А', l:'Б'}], [5, {f:'В', l:'Г'}]]", {{"5", "В Г"}}},
      {"[['007', {f:'А', l:'Б'}]]", {{"007", "А Б"}}},
      {"[[0x10, {f:'А', l:'Б', m:1}, 'extra']]", {{"16", "А Б"}}},
      {"[[18446744073709551615, {f:'А', l:'Б'}]]", {{"18446744073709551615", "А Б"}}},
      {"[[1, {f:'\\u0410\\n', l:'Б'}]]", {{"1", "А\n Б"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(
        names(parse_friends_page(cp("<script>friendsInfo = {list: " + c.list + "}</script>"))),
        c.people);
  }
}

TEST(FriendsReader, WrongShapes) {
  struct {
    std::string value;
    std::string message;
  } cases[] = {
      {"[1, 2]", "friend list: the value is not an object"},
      {"{lst: []}", "friend list: the value has no \"list\""},
      {"{list: {}}", "friend list: \"list\" is not an array"},
      {"{list: [5]}", "friend list: list[0] is not an array of an id and names"},
      {"{list: [[1, {f:'А', l:'Б'}], [2]]}",
       "friend list: list[1] is not an array of an id and names"},
      {"{list: [[-1, {f:'А', l:'Б'}]]}",
       "friend list: list[0][0] is neither a whole number nor a text of digits: -1"},
      {"{list: [[1.5, {f:'А', l:'Б'}]]}",
       "friend list: list[0][0] is neither a whole number nor a text of digits: 1.5"},
      {"{list: [['12a', {f:'А', l:'Б'}]]}",
       "friend list: list[0][0] is neither a whole number nor a text of digits: \"12a\""},
      {"{list: [['', {f:'А', l:'Б'}]]}",
       "friend list: list[0][0] is neither a whole number nor a text of digits: \"\""},
      {"{list: [[null, {f:'А', l:'Б'}]]}",
       "friend list: list[0][0] is neither a whole number nor a text of digits: null"},
      {"{list: [[1, ['А', 'Б']]]}", "friend list: list[0][1] is not an object"},
      {"{list: [[1, {l:'Б'}]]}", "friend list: list[0][1] has no \"f\""},
      {"{list: [[1, {f:'А'}]]}", "friend list: list[0][1] has no \"l\""},
      {"{list: [[1, {f:'А', l:7}]]}", "friend list: list[0][1].l is not a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    try {
      parse_friends_page(cp("<script>friendsInfo = " + c.value + "</script>"));
      ADD_FAILURE() << "accepted";
    } catch (const FriendListShapeError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(FriendsReader, UnreadableBlocks) {
  // A "</script>" inside a text cuts the value short.
  EXPECT_THROW(parse_friends_page(
                   cp("<script>friendsInfo = {list: [[1, {f:'</script>', l:'Б'}]]}</script>")),
               LenientJsonError);
  try {
    parse_friends_page(cp("<script>friendsInfo = {list: [[1, {f:'А' l:'Б'}]]}</script>"));
    ADD_FAILURE() << "accepted";
  } catch (const LenientJsonError& e) {
    EXPECT_STREQ(e.what(), "line 1, column 20: expected ',' or '}' instead of 'l'");
  }
  EXPECT_THROW(parse_friends_page(cp("<script>friendsInfo = {list: [[1, {f:'") + "\x98" +
                                  cp("', l:'Б'}]]}</script>")),
               DecodeError);
  // Outside the block the byte does no harm.
  EXPECT_EQ(parse_friends_page("\x98<script>friendsInfo = {list: []}</script>\x98").size(), 0u);
}

}  // namespace
}  // namespace krugovid
