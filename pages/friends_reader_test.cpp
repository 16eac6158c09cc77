/*
 * Tests the friend list reader on fixed pages and then on 8000 generated blocks, where a second
 * reader built on a value tree gives the expected answer. The fixed tests cover where a block
 * starts and ends, how ids and names are read, and the exact failure messages. Their texts are
 * UTF-8 literals that cp turns into page bytes, and names copies a list into plain pairs for
 * comparing. The generated test instead renders each reader's list or failure as one text through
 * outcome, so a single equality covers both.
 */
#include "pages/friends_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pages/lenient_json.h"
#include "pages/text.h"
#include "testing/friends_reference.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::read_file;

// The reader expects cp1251 bytes while the literals here are UTF-8, so a page with Cyrillic
// letters has to pass through this first.
std::string cp(std::string_view utf8) { return utf8_to_cp1251(utf8); }

using Entries = std::vector<std::pair<std::string, std::string>>;

// (id, name) in the list's order.
Entries names(const FriendList& people) {
  // Owned strings are needed: the list's views point into its own store, and callers often pass a
  // temporary list that is gone before the result is used.
  Entries entries;
  for (const auto& [id, name] : people) entries.emplace_back(id, name);
  return entries;
}

TEST(FriendsReader, ReadsRealPage) {
  std::string bytes = read_file("testdata/friends.html");
  // An empty text would parse as a page without a list, so the test stops here instead of
  // reporting missing friends.
  ASSERT_FALSE(bytes.empty());
  FriendList people = parse_friends_page(bytes);
  // In the page's order.
  EXPECT_EQ(names(people), (Entries{{"2051", "Оля Смирнова"},
                                    {"31337", "Дмитрий Иванов"},
                                    {"40960", "Пётр Ёлкин"},
                                    {"123", "John Smith"}}));
}

// The opening is matched byte for byte: an attribute, a line break before the name or capital
// letters mean no block, and "friendsInfo;" is passed over for want of "=". A block of white space
// alone still counts as present, though it lists no one.
TEST(FriendsReader, FindsTheBlock) {
  struct {
    std::string page;
    Entries people;
    bool has_list = true;  // the block is there, even when it lists no one
  } cases[] = {
      {"<script>friendsInfo={list:[[1,{f:'А',l:'Б'}]]}</script>", {{"1", "А Б"}}},
      {"<script>friendsInfo \t\v\f\r\n=\n\v{list:[[1,{f:'А',l:'Б'}]]}\n</script>", {{"1", "А Б"}}},
      {"<html><body>no list</body></html>", {}, false},
      {"<script>friendsInfo = \n\v </script>", {}},
      {"<script>friendsInfo = </script>", {}},
      {"<script type='text/javascript'>friendsInfo = {list:[[1,{f:'А',l:'Б'}]]}</script>",
       {},
       false},
      {"<script>\nfriendsInfo = {list:[[1,{f:'А',l:'Б'}]]}</script>", {}, false},
      {"<script>friendsInfo = {list:[[1,{f:'А',l:'Б'}]]}", {}, false},
      {"<SCRIPT>friendsInfo = {list:[[1,{f:'А',l:'Б'}]]}</SCRIPT>", {}, false},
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
    EXPECT_EQ(has_friend_list(cp(c.page)), c.has_list);
  }
}

TEST(FriendsReader, Entries) {
  struct {
    std::string list;
    Entries people;
  } cases[] = {
      {"[[5, {f:'', l:'Б'}]]", {{"5", " Б"}}},
      {"[[5, {f:'А', l:''}]]", {{"5", "А "}}},
      {"[[5, {f:' А ', l:' Б '}]]", {{"5", " А   Б "}}},
      {"[[5, {f:'А', l:'Б'}], [5, {f:'В', l:'Г'}]]", {{"5", "В Г"}}},
      // The list's order, not the ids'; an id listed again keeps its first place.
      {"[[9, {f:'А', l:'Б'}], [10, {f:'В', l:'Г'}], [9, {f:'Д', l:'Е'}], [8, {f:'Ж', l:'З'}]]",
       {{"9", "Д Е"}, {"10", "В Г"}, {"8", "Ж З"}}},
      // The same through the lenient reading, which the quoted key calls for.
      {"[[9, {f:'А', l:'Б'}], [10, {'f':'В', l:'Г'}], [9, {f:'Д', l:'Е'}], [8, {f:'Ж', l:'З'}]]",
       {{"9", "Д Е"}, {"10", "В Г"}, {"8", "Ж З"}}},
      {"[['007', {f:'А', l:'Б'}]]", {{"007", "А Б"}}},
      {"[[0x10, {f:'А', l:'Б', m:1}, 'extra']]", {{"16", "А Б"}}},
      {"[[18446744073709551615, {f:'А', l:'Б'}]]", {{"18446744073709551615", "А Б"}}},
      {"[[1, {f:'\\u0410\\n', l:'Б'}]]", {{"1", "А\n Б"}}},
  };
  // A quoted id keeps its digits as written, so '007' stays "007", while the number 0x10 comes
  // back in decimal as "16". The largest 64-bit id has 20 digits, over the plain reader's limit of
  // 18, so it takes the lenient way. The space between the names is added even beside an empty
  // one, and spaces inside the quotes stay, which makes three between ' А ' and ' Б '.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(
        names(parse_friends_page(cp("<script>friendsInfo = {list: " + c.list + "}</script>"))),
        c.people);
  }
}

// The plain reader has no messages of its own: it gives up on each of these values, and the
// lenient way then names the failure. Places count from zero, so a bad second entry is list[1] and
// its id list[1][0].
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
    // Columns count characters from the start of the value, not of the page: "{list: [[1, {" takes
    // 13, "f:'А'" runs to 18, the space is 19 and the stray l is 20.
    EXPECT_STREQ(e.what(), "line 1, column 20: expected ',' or '}' instead of 'l'");
  }
  // The byte is joined on after the conversion, since a lone 0x98 is not valid UTF-8 and could not
  // go through cp.
  EXPECT_THROW(parse_friends_page(cp("<script>friendsInfo = {list: [[1, {f:'") + "\x98" +
                                  cp("', l:'Б'}]]}</script>")),
               DecodeError);
  // Outside the block the byte does no harm.
  EXPECT_EQ(parse_friends_page("\x98<script>friendsInfo = {list: []}</script>\x98").size(), 0u);
}

// The names, or the failure's kind and message.
template <typename Read>
std::string outcome(Read read, std::string_view page) {
  // The failure's kind goes into the text with its message, so two readers agree only when they
  // throw the same class with the same words. An exception of another type passes through and ends
  // the test.
  try {
    std::string out;
    for (const auto& [id, name] : read(page)) {
      out.append(id);
      out += "=";
      out.append(name);
      out += "\n";
    }
    return out;
  } catch (const DecodeError& e) {
    return std::string("DecodeError: ") + e.what();
  } catch (const LenientJsonError& e) {
    return std::string("LenientJsonError: ") + e.what();
  } catch (const FriendListShapeError& e) {
    return std::string("FriendListShapeError: ") + e.what();
  }
}

// Lists as the site writes them, and near misses of that form: a block in the site's own
// form gets at most one odd piece, an id, a text or a space that only the lenient reader
// takes or that no reader takes, or a stray piece spliced in. Every block must read as the
// value tree reads it.
TEST(FriendsReader, AgreesWithTheValueTree) {
  // These sit on both sides of the reader's limits: 18 digits are the most the plain reader takes,
  // 19 go to the lenient one, and 18446744073709551616 is one more than 64 bits can hold.
  const std::vector<std::string> odd_ids = {"0",
                                            "007",
                                            "123456789012345678",
                                            "1234567890123456789",
                                            "18446744073709551616",
                                            "-3",
                                            "+3",
                                            "1.5",
                                            "1e3",
                                            "0x1F",
                                            "'77'",
                                            "\"78\"",
                                            "null",
                                            "''",
                                            "'7a'"};
  const std::vector<std::string> odd_texts = {
      "''",     "'a\"b'", "\"a'b\"", "'\\u0410'", "'x\\'y'", "'\x98'", "'\xA0'",          "'\x7F'",
      "'a\tb'", "'a\nb'", "7",       "'</scr'",   "'a",      "a'",     cp("'ё") + "\xB8'"};
  const std::vector<std::string> odd_spaces = {"\t\r\v\f", "\xA0", "/**/", "//\n", "\x98"};
  const std::vector<std::string> strays = {",",    "]",     "}",     "[",         "'", ";",
                                           "\x98", "\xA0",  "m: 1,", "{",         "0", "\\",
                                           "/*",   "list:", "ff",    "'list':[],"};
  // The fixed seed lets a failing block come up again on the next run. All choices draw from this
  // one generator, so adding or removing a draw changes every block after it.
  std::mt19937 random(20261215);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
  };

  // Pieces the site may add around the names: other keys, further elements, trailing commas.
  const std::vector<std::string> extra_keys = {
      "", ", p: 'u7/a_1.jpg'", ", n: 3", ", p: '', x_2: 0", ", o: {a: 1, b: 'c'}", ", q: [1, 'x']"};
  const std::vector<std::string> odd_keys = {
      ", f: 'Ещё'", ", l: 'Ещё'", ", true: 1", ", $p: 1", ", 'p': 1",   ", p: {a: {b: 1}}",
      ", p: -1",    ", p: 1.5",   ", p: null", ", 2p: 1", ", p: [[1]]", ", p: 'a\\n'"};
  const std::vector<std::string> extra_elements = {
      "", ", {u: 0, fid: 0}", ", 5", ", 'x'", ", [1, 2]", ", {}", ", []", ","};
  // Nesting matters here: the plain reader takes a further element one level deep, such as {u: 0},
  // but leaves {u: {v: 1}} and [[]] to the lenient reader.
  const std::vector<std::string> odd_elements = {", {u: {v: 1}}", ", true", ", null", ", ,",
                                                 ", {u: 0,,}",    ", [[]]", ", 01",   ", {'u': 1}"};
  const std::vector<std::string> other_members = {"", "total: 5, ", "total: 0, x: 'y', ",
                                                  "m: {a: [1, 2]}, "};
  // The same piece may be wrong or harmless by its place: "total: 5 " lacks its comma when the
  // list follows, but closes the object properly when it comes last.
  const std::vector<std::string> odd_members = {"list: [], ",   "list: 5, ",
                                                "'total': 5, ", "total: 5 ",
                                                "total: -5, ",  "total: {a: {b: 1}}, "};

  int plain_read = 0;
  for (int round = 0; round < 8000; ++round) {
    // Which piece is odd: none in a third of the blocks.
    int odd = round % 3 == 0 ? -1 : static_cast<int>(random() % 60);
    // Counts the replaceable pieces as the block is built. Three entries give the most, 9 + 3 * 16
    // + 2 = 59, numbered 0 to 58, so 59 never falls on a piece and is free to mean a spliced stray
    // below. New pieces need a larger range and a new stray number. In a shorter block a high
    // number may hit nothing and leave it as usual.
    int piece = 0;
    // The usual text is drawn by the caller before this runs, so its draws are spent even when an
    // odd one takes its place.
    auto next = [&](const std::vector<std::string>& odd_ones, std::string usual) {
      return piece++ == odd ? pick(odd_ones) : usual;
    };
    auto space = [&] {
      // Gives no character or a single one, a space or a line break.
      return next(odd_spaces, std::string(random() % 2, random() % 2 ? ' ' : '\n'));
    };

    const bool before = random() % 2 == 0;  // other members before the list or after it
    std::string block = "{" + space() + (before ? next(odd_members, pick(other_members)) : "") +
                        next({"'list'", "\"list\"", "lst", "list2"}, "list") + space() + ":" +
                        space() + "[";
    const int entries = static_cast<int>(random() % 4);
    for (int i = 0; i < entries; ++i) {
      if (i > 0) block += "," + space();
      // Ids run from 1 to 99, so now and then two entries share one and the replacing of names is
      // tried too; the entry's number in the first name shows whose name was kept.
      block += "[" + space() + next(odd_ids, std::to_string(1 + random() % 99)) + "," + space() +
               "{" + space() + next({"'f'", "l", "g"}, "f") + space() + ":" + space() +
               next(odd_texts, cp("'Имя") + std::to_string(i) + "'") + "," + space() +
               next({"\"l\"", "f", "ll"}, "l") + ":" + space() +
               next(odd_texts, cp("\"Фамилия\"")) + next(odd_keys, pick(extra_keys)) + space() +
               "}" + next(odd_elements, pick(extra_elements)) + space() + "]";
    }
    // Only a list with entries gets a trailing comma: "[,]" is not in the plain form and would
    // upset the count at the end.
    block += space() + (entries > 0 && random() % 4 == 0 ? "," : "") + "]" +
             (before ? "" : ", " + next(odd_members, pick(other_members))) + space() + "}" +
             next({";;", ";x", ","}, random() % 2 ? ";" : "") + space();
    // The added 1 lets the stray also land after the last character.
    if (odd == 59) block.insert(random() % (block.size() + 1), pick(strays));
    // The block is not passed through cp, as it may already hold raw page bytes that are not
    // UTF-8.
    const std::string page = "<p>x</p><script>friendsInfo = " + block + "</script>";
    SCOPED_TRACE(page);
    const std::string got = outcome([](std::string_view p) { return parse_friends_page(p); }, page);
    const std::string want = outcome(testing::reference_friends, page);
    ASSERT_EQ(got, want);
    // Counts blocks without an odd piece that gave a list, whichever way they were read: "m: {a:
    // [1, 2]}" is too deep for the plain reader, so such a block goes to the lenient one and still
    // counts.
    if (odd == -1 && got.find("Error") == std::string::npos) ++plain_read;
  }
  // Rounds 0, 3, ... 7998 have no odd piece, which makes 7998 / 3 + 1 = 2667. Without this check
  // the test would also pass if both readers failed alike on everything. Changing the number of
  // rounds changes this figure.
  EXPECT_EQ(plain_read, 2667);  // the site's own form always reads
}

}  // namespace
}  // namespace krugovid
