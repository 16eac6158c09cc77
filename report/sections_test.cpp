/*
 * Checks the HTML that the report's section writers put out, either by comparing the whole text or
 * by finding fragments of it. Sections that need only the friend records get them through
 * add_friend_record, which skips page reading, so a test sets just the fields it cares about. The
 * group tests describe whole profiles instead and call fill_circles before output_groups, because
 * communities and interests come from parsed pages. The expected text is put together from
 * literals and link(), with names already escaped, so that escaping and row order are checked
 * along with the layout.
 */
#include "report/sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "testing/fake_pages.h"
#include "testing/test_world.h"

namespace krugovid {
namespace {

using testing::add_friend_record;
using testing::ReportWorld;

// A builder for the user "1" with no friends; tests put records into it directly.
struct LonelyUser {
  // The profile has to be on the site before the builder is made, because making the builder reads
  // the user's profile and friend list.
  LonelyUser() {
    testing::FakeProfile user;
    user.id = "1";
    user.name = "Имя Фамилия";
    world.site.add(user);
    fip = world.builder("1");
  }
  ReportWorld world;
  // Declared after world, so it is destroyed first: the builder was made over world.site and must
  // not outlive it.
  std::unique_ptr<FineImageProducer> fip;
};

// The name goes in as given, so callers pass it already escaped: "C &lt;b&gt;" for a friend called
// "C <b>". The address starts with the network base that ReportWorld sets, and a test with
// settings of its own has to set the same one.
std::string link(const std::string& id, const std::string& name) {
  return "<a href=\"http://site.test/profile.php?id=" + id + "\">" + name + "</a>";
}

// Runs one section writer into a string. The pseudonyms are default-made, so the expected texts
// hold the friends' real names and ids.
template <typename Section>
std::string written(Section section, const FineImageProducer& fip, const Settings& settings) {
  std::ostringstream out;
  section(out, fip, settings, Pseudonyms());
  return out.str();
}

TEST(Sections, HomePageLinksOnlyWebAddresses) {
  struct {
    std::string in;
    std::string expect;
  } cases[] = {
      {"http://a.ru/", "<a href=\"http://a.ru/\">http://a.ru/</a>"},
      {"HTTPS://A.ru/?a=1&b=2", "<a href=\"HTTPS://A.ru/?a=1&b=2\">HTTPS://A.ru/?a=1&b=2</a>"},
      {"www.site.ru", "<a href=\"http://www.site.ru\">www.site.ru</a>"},
      {"site.ru\" onclick=\"x",
       "<a href=\"http://site.ru&quot; onclick=&quot;x\">"
       "site.ru&quot; onclick=&quot;x</a>"},
      {"http://x\"><script>",
       "<a href=\"http://x&quot;&gt;&lt;script&gt;\">"
       "http://x&quot;&gt;&lt;script&gt;</a>"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"JavaScript:alert(\"<x>\")", "JavaScript:alert(&quot;&lt;x&gt;&quot;)"},
      {"data:text/html,<b>", "data:text/html,&lt;b&gt;"},
      {"ftp://files.ru", "ftp://files.ru"},
      {"http:/one-slash", "http:/one-slash"},
  };
  for (const auto& c : cases) {
    // Names the input in the failure message, since the cases share one assertion.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(home_page_link(c.in), c.expect);
  }
}

// The three totals differ, so the order of the first table is fixed: 31, 20, 10. The average is
// (10 + 20 + 31) / 3 = 61 / 3, written with six decimals as 20.333333.
TEST(Sections, StatisticsWithTheAverageAndTheThreeTopLists) {
  LonelyUser u;
  FineImageProducer& fip = *u.fip;
  PersonData* a = add_friend_record(fip, "11", "A");
  PersonData* b = add_friend_record(fip, "12", "B");
  PersonData* c = add_friend_record(fip, "13", "C <b>");
  a->total_friends_num = 10;
  b->total_friends_num = 20;
  c->total_friends_num = 31;
  // The lists are set for one person at a time and are not mirrored: 13 stands in the list of 11,
  // yet the record of 13 has none of its own, and its row in the second table shows 0.
  testing::set_mutual_friends(fip, *a, {"12", "13"});
  testing::set_mutual_friends(fip, *b, {"11"});
  // Met once and twice: one and two friends in common.
  fip.friends_of_friends.meet("92", "G");
  // 91 is met after 92 but twice, so it has to lead the third table: the rows follow the count,
  // not the order of meeting. The quotes in the name check that people outside the friend map are
  // escaped as well.
  fip.friends_of_friends.meet("91", "F \"q\"");
  fip.friends_of_friends.meet("91", "F \"q\"");

  EXPECT_EQ(written(output_statistics, fip, u.world.settings),
            "<h2>Статистика</h2>\n"
            "Всего друзей: 3<br>\n"
            "Всего друзей друзей: 5<br>\n"
            "Среднее число друзей у друзей: 20.333333<br>\n"
            "<h3>Самые дружелюбные</h3>\n<table>\n"
            "<tr><td>" +
                link("13", "C &lt;b&gt;") +
                "</td><td>31</td></tr>\n"
                "<tr><td>" +
                link("12", "B") +
                "</td><td>20</td></tr>\n"
                "<tr><td>" +
                link("11", "A") +
                "</td><td>10</td></tr>\n"
                "</table>\n"
                "<h3>Больше всего общих друзей:</h3>\n<table>\n"
                "<tr><td>" +
                link("11", "A") +
                "</td><td>2</td></tr>\n"
                "<tr><td>" +
                link("12", "B") +
                "</td><td>1</td></tr>\n"
                "<tr><td>" +
                link("13", "C &lt;b&gt;") +
                "</td><td>0</td></tr>\n"
                "</table>\n"
                "<h3>Больше всего общих друзей (лично не знакомы):</h3>\n<table>\n"
                "<tr><td>" +
                link("91", "F &quot;q&quot;") +
                "</td><td>2</td></tr>\n"
                "<tr><td>" +
                link("92", "G") +
                "</td><td>1</td></tr>\n"
                "</table>\n"
                "</div>\n");
}

// Equal counts stand by id, as numbers: neither in the map's order nor in the ids' text order.
TEST(Sections, TopListsStopAtFiveRowsWithEqualCountsByIdAscending) {
  LonelyUser u;
  FineImageProducer& fip = *u.fip;
  // Seven totals for five rows: 70, 60, 40, 40 and 5 stay, 3 and 1 drop out. The ids 9 and 10
  // share the total 40, and 9 must come first, although "10" sorts before "9" as text.
  const std::pair<std::string, int> totals[] = {{"0", 3},  {"1", 70}, {"2", 5}, {"10", 40},
                                                {"9", 40}, {"5", 1},  {"6", 60}};
  // Names are made from the ids, so that the row helper below can rebuild them from the id alone.
  for (const auto& [id, total] : totals)
    add_friend_record(fip, id, "N" + id)->total_friends_num = total;
  // Calls the one list directly, which keeps the other two tables of the statistics out of the
  // comparison.
  std::ostringstream out;
  output_most_friendly(out, fip, u.world.settings);
  const auto row = [](const std::string& id, const std::string& count) {
    return "<tr><td>" + link(id, "N" + id) + "</td><td>" + count + "</td></tr>\n";
  };
  EXPECT_EQ(out.str(), "<h3>Самые дружелюбные</h3>\n<table>\n" + row("1", "70") + row("6", "60") +
                           row("9", "40") + row("10", "40") + row("2", "5") + "</table>\n");
}

// With an empty friend map each section still writes its headings and empty tables, so the page
// keeps its structure. The one line that goes is the average in the statistics, where the sum
// would be divided by zero friends.
TEST(Sections, NoFriends) {
  LonelyUser u;
  const Settings& s = u.world.settings;
  EXPECT_EQ(written(output_statistics, *u.fip, s),
            "<h2>Статистика</h2>\nВсего друзей: 0<br>\nВсего друзей друзей: 0<br>\n"
            "<h3>Самые дружелюбные</h3>\n<table>\n</table>\n"
            "<h3>Больше всего общих друзей:</h3>\n<table>\n</table>\n"
            "<h3>Больше всего общих друзей (лично не знакомы):</h3>\n<table>\n</table>\n"
            "</div>\n");
  // The tables group3 to group6 open alike apart from the id, so each expectation puts its own id
  // in front of this text.
  const std::string opening =
      "style=\"{display:none;};\" width=750px>\n <tr><td>"
      "<div height=50px> &nbsp; </div><br>";
  EXPECT_EQ(written(output_groups, *u.fip, s),
            "<table id='group3' " + opening +
                "<h2>Популярные группы:</h2>\n</td></tr></table>"
                "<table id='group4' " +
                opening + "<h2>Популярные интересы:</h2>\n</td></tr></table>");
  EXPECT_EQ(written(output_links, *u.fip, s),
            "<table id='group5' " + opening + "<h2>Странички друзей:</h2>\n</td></tr>\n</table>");
  // The three headings for sex are written even when nobody falls under them, and they keep this
  // fixed order.
  EXPECT_EQ(written(output_marital, *u.fip, s), "<table id='group6' " + opening +
                                                    "<h2>Пол и семейное положение</h2>\n"
                                                    "</td></tr><tr><td>\n"
                                                    "<h3>не указан</h3>\n<table>\n</table><br>\n"
                                                    "<h3>мужской</h3>\n<table>\n</table><br>\n"
                                                    "<h3>женский</h3>\n<table>\n</table><br>\n"
                                                    "</td></tr></table>");
}

// Rows go by name and not by id: 12 (Анна) comes before 11 (Борис). The expected links also show
// both escapings at work, of the person's name and of the home page text.
TEST(Sections, HomePagesOrderedByNameWithSafeLinks) {
  LonelyUser u;
  FineImageProducer& fip = *u.fip;
  add_friend_record(fip, "11", "Борис")->homepage = "http://b.ru/?a=1&b=2";
  add_friend_record(fip, "12", "Анна <x>")->homepage = "anna.ru";
  // No home page is set here, so Вера gets no row at all, rather than a row with an empty address.
  add_friend_record(fip, "13", "Вера");
  add_friend_record(fip, "14", "Глеб")->homepage = "javascript:alert(\"x\")";
  // Added last, yet first in the output: Ё is U+0401 and А is U+0410, so the names are ordered by
  // character code and not by the Russian alphabet, where Ё follows Е.
  PersonData* e = add_friend_record(fip, "16", "Ёж");
  e->idnum = "160";  // the profile's own id is the one linked
  e->homepage = "ftp://e.ru";
  EXPECT_EQ(written(output_links, fip, u.world.settings),
            "<table id='group5' style=\"{display:none;};\" width=750px>\n <tr><td>"
            "<div height=50px> &nbsp; </div><br><h2>Странички друзей:</h2>\n</td></tr>\n"
            "<tr><td>" +
                link("160", "Ёж") +
                ": ftp://e.ru\n"
                "<tr><td>" +
                link("12", "Анна &lt;x&gt;") +
                ": <a href=\"http://anna.ru\">anna.ru</a>\n"
                "<tr><td>" +
                link("11", "Борис") +
                ": <a href=\"http://b.ru/?a=1&b=2\">http://b.ru/?a=1&b=2</a>\n"
                "<tr><td>" +
                link("14", "Глеб") +
                ": javascript:alert(&quot;x&quot;)\n"
                "</table>");
}

// Inside each table the rows follow the marital status text. 22 with "в активном поиске" stands
// before 21 with "женат", because в precedes ж, although both the ids and the names would put 21
// first.
TEST(Sections, SexListsOrderedByMaritalStatus) {
  LonelyUser u;
  FineImageProducer& fip = *u.fip;
  PersonData* a = add_friend_record(fip, "21", "Ая");
  a->sex = "мужской";
  a->marital = "женат";
  PersonData* b = add_friend_record(fip, "22", "Бя");
  b->sex = "мужской";
  b->marital = "в активном поиске";
  add_friend_record(fip, "23", "Вя");  // a friend list record: both at "не указан"
  PersonData* d = add_friend_record(fip, "24", "Гя <i>");
  d->sex = "женский";
  // The status is printed as found, whatever its wording, so its quotes have to come out as &quot;
  // just like those in a name.
  d->marital = "замужем \"давно\"";
  // This value matches none of the three headings, and the expected text has no row for 25
  // anywhere: such a friend is left out of the section rather than put under "не указан".
  add_friend_record(fip, "25", "Дя")->sex = "другой";
  EXPECT_EQ(written(output_marital, fip, u.world.settings),
            "<table id='group6' style=\"{display:none;};\" width=750px>\n <tr><td>"
            "<div height=50px> &nbsp; </div><br><h2>Пол и семейное положение</h2>\n"
            "</td></tr><tr><td>\n"
            "<h3>не указан</h3>\n<table>\n"
            "<tr><td>" +
                link("23", "Вя") +
                ": не указан\n</td></tr>\n"
                "</table><br>\n"
                "<h3>мужской</h3>\n<table>\n"
                "<tr><td>" +
                link("22", "Бя") +
                ": в активном поиске\n</td></tr>\n"
                "<tr><td>" +
                link("21", "Ая") +
                ": женат\n</td></tr>\n"
                "</table><br>\n"
                "<h3>женский</h3>\n<table>\n"
                "<tr><td>" +
                link("24", "Гя &lt;i&gt;") +
                ": замужем &quot;давно&quot;\n</td></tr>\n"
                "</table><br>\n"
                "</td></tr></table>");
}

// The user 1 with friends 101 to 404; the sections read their profiles from the page cache.
struct GroupsWorld {
  // All profiles are added before the builder is made. The four friends cover different cases: 101
  // and 202 share a community and an interest, 303 has a community but gives no record, and 404
  // has neither communities nor interests.
  GroupsWorld() {
    testing::FakeProfile user;
    user.id = "1";
    user.name = "Имя Фамилия";
    user.friends = {"101", "202", "303", "404"};
    world.site.add(user);
    // Fills in what the friends have in common. Each lists the user back, and the caller adds
    // groups and interests to the returned copy before it goes to the site.
    auto friend_profile = [](std::string id, std::string name) {
      testing::FakeProfile p;
      p.id = std::move(id);
      p.name = std::move(name);
      p.friends = {"1"};
      return p;
    };
    auto p101 = friend_profile("101", "Имя1 Фамилия1");
    // The quote and the ">" in the name must come out escaped in the heading, as &quot; and &gt;.
    p101.groups = {{"5", "Клуб \"Ф>\""}, {"7", "Другой"}};
    p101.interests = {"Футбол"};
    auto p202 = friend_profile("202", "Имя2 Фамилия2");
    p202.groups = {{"5", "Клуб \"Ф>\""}};
    // Differs from the "Футбол" of 101 in letter case and by a trailing space. Both count as the
    // one interest "футбол (2)", so the key is trimmed and in lower case.
    p202.interests = {"ФУТБОЛ ", "Шахматы"};
    auto p303 = friend_profile("303", "Имя3 Фамилия3");
    // The page still shows the community 5, but no person can be read from it. That is why the
    // expected heading says (2) and not (3).
    p303.no_record = true;
    p303.groups = {{"5", "Клуб \"Ф>\""}};
    world.site.add(p101);
    world.site.add(p202);
    world.site.add(p303);
    world.site.add(friend_profile("404", "Имя4 Фамилия4"));
    fip = world.builder("1");
  }
  ReportWorld world;
  std::unique_ptr<FineImageProducer> fip;
};

// Both lists put the larger group first: community 5 with two members before 7 with one, "футбол"
// with two before "шахматы" with one.
TEST(Sections, GroupsMergeFreshProfilesFromTheCache) {
  GroupsWorld w;
  // The friends' profiles are read here. output_groups works from what this call leaves behind, so
  // it has to come first and to finish.
  ASSERT_EQ(w.fip->fill_circles(), BuildOutcome::completed);
  // Taken after the circles are filled, so that a later difference could come only from the
  // section itself.
  const int requests = w.world.site.requests;

  const std::string text = written(output_groups, *w.fip, w.world.settings);
  const std::string opening =
      "style=\"{display:none;};\" width=750px>\n <tr><td>"
      "<div height=50px> &nbsp; </div><br>";
  // Every member is followed by a comma and a space, the last one too, so the separator belongs to
  // the member and not to the gap between two.
  const std::string m101 = link("101", "Имя1 Фамилия1") + ", ";
  const std::string m202 = link("202", "Имя2 Фамилия2") + ", ";
  EXPECT_EQ(text,
            "<table id='group3' " + opening +
                "<h2>Популярные группы:</h2>\n"
                "\n<h3><a href=\"http://site.test/club5\">Клуб &quot;Ф&gt;&quot; (2)</a></h3>\n" +
                m101 + m202 + "\n<h3><a href=\"http://site.test/club7\">Другой (1)</a></h3>\n" +
                m101 +
                "</td></tr></table>"
                "<table id='group4' " +
                opening +
                "<h2>Популярные интересы:</h2>\n"
                "\n<h3>футбол (2)</h3>\n" +
                m101 + m202 + "\n<h3>шахматы (1)</h3>\n" + m202 + "</td></tr></table>");

  // Served from the cache, and the friend map's own records are left as they were.
  EXPECT_EQ(w.world.site.requests, requests);
  // Community 5 has two members in the report but one in the record of 101. Had the merge added
  // members to the friend's own group object, this size would be 2 and the map would be changed
  // for whatever reads it next.
  const PersonData& f101 = *w.fip->my_friends.at("101");
  EXPECT_EQ(f101.groups.at("5")->get_size(), 1);
  EXPECT_EQ(f101.interests.at("футбол")->get_size(), 1);
  EXPECT_EQ(w.fip->my_friends.at("202")->groups.at("5")->get_size(), 1);
}

// Each profile is parsed once: the communities and interests are the records that the friend
// loop read, and only a friend whose first read gave no record is read again.
TEST(Sections, GroupsTakeTheFriendLoopsRecordsAndReadAfreshOnlyWhereThereWasNone) {
  // FakePages logs the reads made through it, which shows exactly whose profile was asked for and
  // not just how many requests there were.
  testing::FakePages pages;
  auto profile = [&pages](std::string id, std::string name,
                          std::vector<std::pair<std::string, std::string>> groups,
                          std::vector<std::string> interests) {
    testing::FakeProfile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.friends = {"1"};
    p.groups = std::move(groups);
    p.interests = std::move(interests);
    pages.add(std::move(p));
  };
  testing::FakeProfile user;
  user.id = "1";
  user.name = "Имя Фамилия";
  user.friends = {"11", "12", "13"};
  pages.add(user);
  profile("11", "Анна А", {{"5", "Клуб"}}, {"Шахматы"});
  profile("12", "Борис Б", {{"5", "Клуб"}}, {});
  profile("13", "Вера В", {{"5", "Клуб"}}, {"шахматы"});
  // Set before fill_circles, so that the friend loop finds no person on this page and lists 13 as
  // unread.
  pages.person("13").no_record = true;
  FineImageProducer fip(pages, "1");
  ASSERT_EQ(fip.fill_circles(), BuildOutcome::completed);
  // The rest of the test stands on this: 13 alone must lack a record, or the read log below would
  // mean something else.
  ASSERT_EQ(fip.unread_profiles, std::unordered_set<std::string>{"13"});
  // The page that showed nobody shows Вера now: the fresh read is what counts for her.
  pages.person("13").no_record = false;
  // Drops the reads made while filling the circles, leaving the log to the section alone.
  pages.reads.clear();
  // There is no ReportWorld here to set the network base, and link() expects this very address.
  Settings settings;
  settings.network_base = "http://site.test";

  const std::string text = written(output_groups, fip, settings);
  // One entry proves two things: 11 and 12 were not read a second time, and 13 was read just once
  // although she appears under both a community and an interest.
  EXPECT_EQ(pages.reads, std::vector<std::string>{"profile 13"});
  const std::string members =
      link("11", "Анна А") + ", " + link("12", "Борис Б") + ", " + link("13", "Вера В") + ", ";
  // The count 3 is made of two members from the friend loop's records and one from the fresh read.
  // The closing tags in the fragment show that nothing follows the last member.
  EXPECT_NE(text.find("\n<h3><a href=\"http://site.test/club5\">Клуб (3)</a></h3>\n" + members +
                      "</td></tr></table>"),
            std::string::npos)
      << text;
  // "Шахматы" of 11 and "шахматы" of 13 merge into one interest with two members, so a fresh
  // record is keyed in the same way as an earlier one. 12 names no interests and stays out.
  EXPECT_NE(text.find("\n<h3>шахматы (2)</h3>\n" + link("11", "Анна А") + ", " +
                      link("13", "Вера В") + ", </td></tr></table>"),
            std::string::npos)
      << text;
  // Merging left the friend map's own records as they were.
  EXPECT_EQ(fip.my_friends.at("11")->groups.at("5")->get_size(), 1);
  EXPECT_EQ(fip.my_friends.at("11")->interests.at("шахматы")->get_size(), 1);
}

TEST(Sections, GroupsListFiveCommunitiesAndTenInterests) {
  LonelyUser u;
  // A changed copy of the stored profile takes the place of the old one, since add() overwrites by
  // id. The builder in u was made while the user had no friends, so a new one is made further
  // down.
  testing::FakeProfile user = u.world.site.person("1");
  user.friends = {"11", "12"};
  u.world.site.add(user);
  testing::FakeProfile many;
  many.id = "11";
  many.name = "Много Всего";
  // Seven communities against a limit of five, and twelve interests against a limit of ten, so
  // both lists have to be cut.
  for (int i = 1; i <= 7; ++i) many.groups.emplace_back(std::to_string(i), "c" + std::to_string(i));
  for (int i = 1; i <= 12; ++i) many.interests.push_back("i" + std::to_string(i));
  testing::FakeProfile one;
  one.id = "12";
  one.name = "Один Общий";
  // The shared entries, 3 and i9, are neither first nor last in the lists of 11. They can lead the
  // output only because they have two members.
  one.groups = {{"3", "c3"}};
  one.interests = {"i9"};
  u.world.site.add(many);
  u.world.site.add(one);
  auto fip = u.world.builder("1");
  ASSERT_EQ(fip->fill_circles(), BuildOutcome::completed);

  const std::string text = written(output_groups, *fip, u.world.settings);
  // The text is split where the second table begins, because headings of both tables start with
  // <h3> and would be counted together.
  const size_t interests_at = text.find("<table id='group4'");
  ASSERT_NE(interests_at, std::string::npos);
  const std::string groups = text.substr(0, interests_at);
  const std::string interests = text.substr(interests_at);
  // Counts the places where the text occurs, moving on one character after each find. The end of
  // the text stops it, as find then returns npos.
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(groups, "\n<h3><a href="), 5u);
  EXPECT_EQ(count(interests, "\n<h3>"), 10u);
  // The shared ones lead their lists.
  EXPECT_NE(groups.find("<h2>Популярные группы:</h2>\n\n<h3><a href=\"http://site.test/club3\">"
                        "c3 (2)</a></h3>\n"),
            std::string::npos);
  EXPECT_NE(interests.find("<h2>Популярные интересы:</h2>\n\n<h3>i9 (2)</h3>\n"),
            std::string::npos);
}

}  // namespace
}  // namespace krugovid
