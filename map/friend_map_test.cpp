#include "map/friend_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "testing/fake_pages.h"
#include "testing/person_ids.h"

namespace krugovid {
namespace {

using testing::FakePages;
using testing::FakeProfile;
using testing::Ids;
using testing::ids_of;
using testing::PageMissing;

FakeProfile person(std::string id, std::string name, std::string univer = "",
                   std::string faculty = "", std::string dept = "",
                   std::vector<std::string> friends = {}) {
  FakeProfile p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.univer = std::move(univer);
  p.faculty = std::move(faculty);
  p.dept = std::move(dept);
  p.friends = std::move(friends);
  return p;
}

// The user "1", Я Сам, of МГУ, ВМК, АСВК, with the given friends.
FakeProfile user(std::vector<std::string> friends) {
  return person("1", "Я Сам", "МГУ", "ВМК", "АСВК", std::move(friends));
}

// The name of the circle that holds the record, or "none"; fails when two circles hold it.
std::string circle_of(const FineImageProducer& map, const PersonData* person) {
  std::string found = "none";
  const std::pair<const char*, const Circle*> circles[] = {{"dept", &map.dept_circle},
                                                           {"fac", &map.fac_circle},
                                                           {"univ", &map.univ_circle},
                                                           {"others", &map.others_circle}};
  for (const auto& [name, circle] : circles) {
    for (const PersonData* member : circle->members) {
      if (member != person) continue;
      EXPECT_EQ(found, "none") << person->idnum << " stands on two circles";
      found = name;
    }
  }
  return found;
}

// Whether the refs are the map's own entries, each once, in the map's order.
bool every_entry_of(const PersonRefs& refs, const PersonMap& map) {
  if (refs.size() != map.size()) return false;
  auto entry = map.begin();
  for (const PersonEntry* ref : refs)
    if (ref != &*entry++) return false;
  return true;
}

using Reads = std::vector<std::string>;

// The user's friends, in the map's order, whose friend lists as the pages give them name the
// person: who a friend of a friend's count of friends in common must stand for.
Ids listed_by(FakePages& pages, const FineImageProducer& map, const std::string& id) {
  Ids friends;
  for (const auto& [friend_id, unused] : map.my_friends) {
    const std::vector<std::string>& list = pages.person(friend_id).friends;
    if (std::find(list.begin(), list.end(), id) != list.end()) friends.push_back(friend_id);
  }
  return friends;
}

TEST(FineImageProducerTest, ConstructionReadsTheProfileThenTheFriendListAnew) {
  FakePages pages;
  pages.add(user({"11", "12"}));
  pages.add(person("11", "Анна А"));
  pages.add(person("12", "Борис Б"));

  FineImageProducer map(pages, "1", /*upload=*/0, /*size=*/1001, /*center_y=*/500);

  EXPECT_EQ(pages.reads, (Reads{"profile 1", "friends 1 anew"}));
  EXPECT_EQ(map.myself->name, "Я Сам");
  EXPECT_EQ(map.myself->dept, "АСВК");
  EXPECT_EQ(ids_of(map.my_friends), (Ids{"11", "12"}));
  EXPECT_EQ(map.my_friends.at("11")->name, "Анна А");
  EXPECT_TRUE(every_entry_of(map.myself->friends, map.my_friends));
  EXPECT_TRUE(map.friends_of_friends.empty());
  EXPECT_EQ(map.upload, 0);
  EXPECT_EQ(map.font_size, 10);
  EXPECT_FALSE(map.exit);
  int rad = 70;
  for (const Circle* circle :
       {&map.dept_circle, &map.fac_circle, &map.univ_circle, &map.others_circle}) {
    EXPECT_EQ(circle->center_x, 500);
    EXPECT_EQ(circle->center_y, 500);
    EXPECT_EQ(circle->rad, rad);
    EXPECT_TRUE(circle->members.empty());
    rad = rad == 70 ? 200 : rad + 150;
  }
}

TEST(FineImageProducerTest, ConstructionFetchesTheFriendListThenFailsWhenTheProfileHasNoPerson) {
  FakePages pages;
  FakeProfile me = user({"11"});
  me.no_record = true;
  pages.add(me);
  try {
    FineImageProducer map(pages, "1");
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the profile page of the user 1 shows no name or no friend list link");
  }
  EXPECT_EQ(pages.reads, (Reads{"profile 1", "friends 1 anew"}));
}

TEST(FineImageProducerTest, ConstructionPassesAFailedProfileReadOnAndLeavesTheFriendListAlone) {
  FakePages pages;
  try {
    FineImageProducer map(pages, "1");
    FAIL() << "no failure";
  } catch (const PageMissing& e) {
    EXPECT_STREQ(e.what(), "no profile page of 1");
  }
  EXPECT_EQ(pages.reads, Reads{"profile 1"});
}

TEST(FineImageProducerTest, NoFriendsMeansNoProgressAndEmptyCircles) {
  FakePages pages;
  pages.add(user({}));
  int reports = 0;
  FineImageProducer map(pages, "1", 1, 1200, 650, [&](int, int) { ++reports; });

  EXPECT_EQ(map.fill_circles(), BuildOutcome::completed);
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(map.friends_of_friends.empty());
  for (const Circle* circle :
       {&map.dept_circle, &map.fac_circle, &map.univ_circle, &map.others_circle}) {
    EXPECT_TRUE(circle->members.empty());
  }
}

TEST(FineImageProducerTest, SortsEachFriendIntoTheFirstCircleWhoseRuleHolds) {
  struct Fields {
    std::string univer, faculty, dept;
  };
  struct {
    std::string label;
    Fields user;
    std::optional<Fields> friend_fields;  // none: the profile shows no person
    std::string expect;
  } cases[] = {
      {"same department, other university",
       {"МГУ", "ВМК", "АСВК"},
       Fields{"СПбГУ", "ПМ", "АСВК"},
       "dept"},
      {"same university and faculty", {"МГУ", "ВМК", "АСВК"}, Fields{"МГУ", "ВМК", "СП"}, "fac"},
      {"same university only", {"МГУ", "ВМК", "АСВК"}, Fields{"МГУ", "Физфак", "СП"}, "univ"},
      {"university differs in letter case",
       {"МГУ", "ВМК", "АСВК"},
       Fields{"мгу", "ВМК", "СП"},
       "others"},
      {"other university", {"МГУ", "ВМК", "АСВК"}, Fields{"СПбГУ", "ВМК", "СП"}, "others"},
      {"both faculties empty", {"МГУ", "", "АСВК"}, Fields{"МГУ", "", "СП"}, "fac"},
      {"both departments empty", {"МГУ", "ВМК", ""}, Fields{"СПбГУ", "ПМ", ""}, "dept"},
      {"no person, user's department empty", {"МГУ", "ВМК", ""}, std::nullopt, "dept"},
      {"no person, user's university and faculty empty", {"", "", "АСВК"}, std::nullopt, "fac"},
      {"no person, user's university empty", {"", "ВМК", "АСВК"}, std::nullopt, "univ"},
      {"no person, user's fields all given", {"МГУ", "ВМК", "АСВК"}, std::nullopt, "others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakePages pages;
    pages.add(person("1", "Я Сам", c.user.univer, c.user.faculty, c.user.dept, {"11"}));
    FakeProfile friend_11 = person("11", "Анна А");
    if (c.friend_fields) {
      friend_11.univer = c.friend_fields->univer;
      friend_11.faculty = c.friend_fields->faculty;
      friend_11.dept = c.friend_fields->dept;
    } else {
      friend_11.no_record = true;
    }
    pages.add(friend_11);

    FineImageProducer map(pages, "1");
    ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);
    EXPECT_EQ(circle_of(map, map.my_friends.at("11")), c.expect);
  }
}

TEST(FineImageProducerTest, CountsMutualFriendsAndFriendsOfFriendsSharingOneRecordPerPerson) {
  FakePages pages;
  pages.add(user({"11", "12", "13", "14"}));
  FakeProfile anna = person("11", "Анна Новая", "МГУ", "ВМК", "АСВК", {"1", "12", "500", "501"});
  anna.listed_name = "Анна Старая";
  pages.add(anna);
  pages.add(person("12", "Борис Б", "МГУ", "ВМК", "СП", {"13", "500"}));
  FakeProfile vera = person("13", "Вера В", "мгу", "ВМК", "СП", {"11", "500", "502"});
  vera.listed_name = "Вера Старая";
  pages.add(vera);
  FakeProfile gleb = person("14", "Глеб Г");  // no person on the profile, no friend list
  gleb.no_record = true;
  pages.add(gleb);
  pages.add(person("500", "Пётр П"));

  std::vector<std::pair<int, int>> reports;
  FineImageProducer map(pages, "1", 1, 1200, 650,
                        [&](int num, int total) { reports.emplace_back(num, total); });
  ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);

  EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  // Each friend's profile once, then its friend list once, never anew.
  EXPECT_EQ(pages.reads,
            (Reads{"profile 1", "friends 1 anew", "profile 11", "friends 11", "profile 12",
                   "friends 12", "profile 13", "friends 13", "profile 14", "friends 14"}));

  // The profile's record replaces the list's; a friend without a profile keeps the list's.
  const PersonMap& friends = map.my_friends;
  ASSERT_EQ(ids_of(friends), (Ids{"11", "12", "13", "14"}));
  EXPECT_EQ(friends.at("11")->name, "Анна Новая");
  EXPECT_EQ(friends.at("14")->name, "Глеб Г");
  EXPECT_EQ(circle_of(map, friends.at("11")), "dept");
  EXPECT_EQ(circle_of(map, friends.at("12")), "fac");
  EXPECT_EQ(circle_of(map, friends.at("13")), "others");
  EXPECT_EQ(circle_of(map, friends.at("14")), "others");
  EXPECT_TRUE(every_entry_of(map.myself->friends, friends));
  // Only the friend whose page showed nobody is marked unread.
  EXPECT_EQ(map.unread_profiles, std::unordered_set<std::string>{"14"});

  // The user counts towards a list's size but is nobody's mutual friend or friend of a friend.
  struct {
    std::string id;
    int total;
    Ids mutual;
  } expect[] = {{"11", 4, {"12"}}, {"12", 2, {"13"}}, {"13", 3, {"11"}}, {"14", 0, {}}};
  for (const auto& e : expect) {
    SCOPED_TRACE(e.id);
    const PersonData& f = *friends.at(e.id);
    EXPECT_EQ(f.total_friends_num, e.total);
    EXPECT_EQ(ids_of(f.friends), e.mutual);
    for (const PersonEntry* mutual : f.friends) EXPECT_EQ(mutual, friends.entry(mutual->first));
  }
  // 12's list named 13 while 13's record was still the list's: a mutual friend is the friend
  // map's entry, and so shows the record that the friend's own visit put in later.
  EXPECT_EQ(friends.at("12")->friends.front()->second->name, "Вера В");

  const FriendsOfFriends& fof = map.friends_of_friends;
  ASSERT_EQ(ids_of(fof), (Ids{"500", "501", "502"}));
  EXPECT_EQ(listed_by(pages, map, "500"), (Ids{"11", "12", "13"}));
  EXPECT_EQ(fof.at("500").common, 3);
  EXPECT_EQ(fof.at("501").common, 1);
  EXPECT_EQ(fof.at("502").common, 1);
  EXPECT_EQ(fof.at("500").name, "Пётр П");
  EXPECT_EQ(fof.at("501").name, "Некто 501");
  EXPECT_FALSE(fof.find("11"));
  EXPECT_FALSE(fof.find("1"));
  for (const FriendOfFriend& person : fof)
    EXPECT_EQ(static_cast<int>(listed_by(pages, map, std::string(person.id)).size()), person.common)
        << person.id;

  map.calc_positions();
  EXPECT_EQ(map.dept_circle.rad, 70);
  EXPECT_EQ(map.others_circle.rad, 520);
  EXPECT_EQ(friends.at("11")->x, 600);
  EXPECT_EQ(friends.at("11")->y, 580);
  EXPECT_EQ(friends.at("14")->y, 650 + 520);  // Глеб after Вера, at the bottom
}

// Every order that the map leaves to its reader is the user's friend list's: not the ids',
// not the friends' own lists'.
TEST(FineImageProducerTest, KeepsTheOrderOfTheUsersFriendList) {
  FakePages pages;
  pages.add(user({"30", "4", "200"}));
  // One name, one circle: only the order of the visits can set them on it.
  pages.add(person("30", "Тёзка Т", "МГУ", "ВМК", "АСВК", {"200", "700", "4", "600"}));
  pages.add(person("4", "Тёзка Т", "МГУ", "ВМК", "АСВК", {"600", "30", "800"}));
  pages.add(person("200", "Тёзка Т", "МГУ", "ВМК", "АСВК", {"800", "4", "30"}));
  FakeProfile late = person("800", "Поздний П");
  late.listed_name = "Ранний Р";
  pages.add(late);

  FineImageProducer map(pages, "1");
  ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);
  map.calc_positions();

  EXPECT_EQ(pages.reads, (Reads{"profile 1", "friends 1 anew", "profile 30", "friends 30",
                                "profile 4", "friends 4", "profile 200", "friends 200"}));
  EXPECT_EQ(ids_of(map.my_friends), (Ids{"30", "4", "200"}));
  Ids on_circle;
  for (const PersonData* member : map.dept_circle.members) on_circle.push_back(member->idnum);
  EXPECT_EQ(on_circle, (Ids{"30", "4", "200"}));
  EXPECT_EQ(ids_of(map.my_friends.at("30")->friends), (Ids{"4", "200"}));
  EXPECT_EQ(ids_of(map.my_friends.at("200")->friends), (Ids{"30", "4"}));
  EXPECT_EQ(ids_of(map.friends_of_friends), (Ids{"700", "600", "800"}));
  EXPECT_EQ(map.friends_of_friends.at("800").common, 2);
  EXPECT_EQ(map.friends_of_friends.at("800").name, "Ранний Р");
}

TEST(FineImageProducerTest, StopsAfterTheFriendDuringWhoseReadingTheFlagWasSet) {
  struct {
    int stop_during;  // the friend whose profile read sets the flag; 0 for none
    BuildOutcome outcome;
    int reports;
  } cases[] = {
      {0, BuildOutcome::completed, 3},
      {1, BuildOutcome::stopped, 1},
      {3, BuildOutcome::stopped, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop_during);
    FakePages pages;
    pages.add(user({"11", "12", "13"}));
    for (const char* id : {"11", "12", "13"}) {
      pages.add(person(id, "Друг Д", "МГУ", "ВМК", "АСВК", {"1"}));
    }

    std::vector<std::pair<int, int>> reports;
    FineImageProducer map(pages, "1", 1, 1200, 650,
                          [&](int num, int total) { reports.emplace_back(num, total); });
    int profiles = 0;
    pages.on_read = [&](const std::string& read) {
      if (read.starts_with("profile ") && ++profiles == c.stop_during) map.exit = true;
    };

    EXPECT_EQ(map.fill_circles(), c.outcome);
    ASSERT_EQ(reports.size(), static_cast<size_t>(c.reports));
    for (int i = 0; i < c.reports; ++i) EXPECT_EQ(reports[i], std::make_pair(i + 1, 3));
    EXPECT_EQ(map.dept_circle.members.size(), static_cast<size_t>(c.reports));
    EXPECT_EQ(profiles, c.reports);
    // The friend list of the friend during which the stop came is still read.
    EXPECT_EQ(pages.reads.size(), 2u + 2u * c.reports);
  }
}

// A failure of a page read of the test's own kind, so that nothing else can pass for it.
class ReadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

TEST(FineImageProducerTest, AFailedFriendPageEndsTheBuildUnchangedBeforeItsProgressReport) {
  struct {
    std::string failing_read;
    std::vector<std::string> reads_before;  // of the friend, before the failure
  } cases[] = {
      {"profile 11", {}},
      {"friends 11", {"profile 11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_read);
    FakePages pages;
    pages.add(user({"11"}));
    pages.add(person("11", "Анна А", "МГУ", "ВМК", "АСВК", {"1"}));
    int reports = 0;
    FineImageProducer map(pages, "1", 1, 1200, 650, [&](int, int) { ++reports; });
    pages.on_read = [&](const std::string& read) {
      if (read == c.failing_read) throw ReadFailed("cannot read " + read);
    };

    try {
      (void)map.fill_circles();
      ADD_FAILURE() << "no failure";
    } catch (const ReadFailed& e) {
      EXPECT_EQ(e.what(), "cannot read " + c.failing_read);
    }
    EXPECT_EQ(reports, 0);
    Reads expect{"profile 1", "friends 1 anew"};
    expect.insert(expect.end(), c.reads_before.begin(), c.reads_before.end());
    expect.push_back(c.failing_read);
    EXPECT_EQ(pages.reads, expect);
  }
}

// A page that cannot be read costs its friend, not the build: the friend stays as the user's
// list gave it, with no list of its own, and the friends after it are read as usual. Only the
// user's own pages cannot be done without.
TEST(FineImageProducerTest, AnUnreadablePageLeavesItsFriendUnreadAndTheBuildGoesOn) {
  for (const std::string unreadable : {"profile 11", "friends 11"}) {
    SCOPED_TRACE(unreadable);
    FakePages pages;
    pages.add(user({"11", "12"}));
    FakeProfile anna_page =
        person("11", "Анна Профильная", "МГУ", "ВМК", "АСВК", {"1", "12", "99"});
    anna_page.listed_name = "Анна Списочная";
    pages.add(anna_page);
    pages.add(person("12", "Борис Б", "МГУ", "ВМК", "АСВК", {"1", "11"}));
    pages.add(person("99", "Некто"));
    std::vector<std::pair<int, int>> reports;
    FineImageProducer map(pages, "1", 1, 1200, 650,
                          [&](int num, int total) { reports.emplace_back(num, total); });
    pages.on_read = [&](const std::string& read) {
      if (read == unreadable) throw UnreadablePage("data/11/...: cannot decode byte 0x98");
    };

    ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(map.unreadable_pages,
              std::vector<std::string>{"data/11/...: cannot decode byte 0x98"});
    EXPECT_EQ(map.unread_profiles, std::unordered_set<std::string>{"11"});
    const PersonData& anna = *map.my_friends.at("11");
    EXPECT_EQ(anna.name, "Анна Списочная");  // as the user's list names her
    EXPECT_EQ(anna.dept, "");
    EXPECT_EQ(anna.total_friends_num, 0);
    EXPECT_TRUE(anna.friends.empty());
    EXPECT_TRUE(map.friends_of_friends.empty());  // 99 is known from 11's list alone
    // 12's own list still names 11.
    EXPECT_EQ(ids_of(map.my_friends.at("12")->friends), (Ids{"11"}));
    EXPECT_EQ(circle_of(map, &anna), "others");
  }

  for (const std::string unreadable : {"profile 1", "friends 1 anew"}) {
    SCOPED_TRACE(unreadable);
    FakePages pages;
    pages.add(user({"11"}));
    pages.add(person("11", "Анна А"));
    pages.on_read = [&](const std::string& read) {
      if (read == unreadable) throw UnreadablePage("data/1/...: cannot decode byte 0x98");
    };
    EXPECT_THROW(FineImageProducer(pages, "1"), UnreadablePage);
  }
}

}  // namespace
}  // namespace krugovid
