#include "map/friend_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "testing/fake_pages.h"

namespace krugovid {
namespace {

using testing::FakePages;
using testing::FakeProfile;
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

template <typename Map>
std::set<std::string> ids_of(const Map& map) {
  std::set<std::string> ids;
  for (const auto& [id, person] : map) ids.insert(id);
  return ids;
}

using Reads = std::vector<std::string>;

TEST(FineImageProducerTest, ConstructionReadsTheProfileThenTheFriendListAnew) {
  FakePages pages;
  pages.add(user({"11", "12"}));
  pages.add(person("11", "Анна А"));
  pages.add(person("12", "Борис Б"));

  FineImageProducer map(pages, "1", /*upload=*/0, /*size=*/1001, /*center_y=*/500);

  EXPECT_EQ(pages.reads, (Reads{"profile 1", "friends 1 anew"}));
  EXPECT_EQ(map.myself->name, "Я Сам");
  EXPECT_EQ(map.myself->dept, "АСВК");
  EXPECT_EQ(ids_of(map.my_friends), (std::set<std::string>{"11", "12"}));
  EXPECT_EQ(map.my_friends.at("11")->name, "Анна А");
  EXPECT_EQ(map.myself->friends, map.my_friends);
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
  pages.add(person("13", "Вера В", "мгу", "ВМК", "СП", {"11", "500", "502"}));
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
  ASSERT_EQ(pages.reads.size(), 2u + 8u);
  std::set<std::string> friend_reads;
  for (size_t k = 2; k < pages.reads.size(); k += 2) {
    const std::string id = pages.reads[k].substr(pages.reads[k].find(' ') + 1);
    EXPECT_EQ(pages.reads[k], "profile " + id);
    EXPECT_EQ(pages.reads[k + 1], "friends " + id);
    friend_reads.insert(id);
  }
  EXPECT_EQ(friend_reads, (std::set<std::string>{"11", "12", "13", "14"}));

  // The profile's record replaces the list's; a friend without a profile keeps the list's.
  const PersonMap& friends = map.my_friends;
  ASSERT_EQ(ids_of(friends), (std::set<std::string>{"11", "12", "13", "14"}));
  EXPECT_EQ(friends.at("11")->name, "Анна Новая");
  EXPECT_EQ(friends.at("14")->name, "Глеб Г");
  EXPECT_EQ(circle_of(map, friends.at("11")), "dept");
  EXPECT_EQ(circle_of(map, friends.at("12")), "fac");
  EXPECT_EQ(circle_of(map, friends.at("13")), "others");
  EXPECT_EQ(circle_of(map, friends.at("14")), "others");
  EXPECT_EQ(map.myself->friends, friends);
  // Only the friend whose page showed nobody is marked unread.
  EXPECT_EQ(map.unread_profiles, std::unordered_set<std::string>{"14"});

  // The user counts towards a list's size but is nobody's mutual friend or friend of a friend.
  struct {
    std::string id;
    int total;
    std::set<std::string> mutual;
  } expect[] = {{"11", 4, {"12"}}, {"12", 2, {"13"}}, {"13", 3, {"11"}}, {"14", 0, {}}};
  for (const auto& e : expect) {
    SCOPED_TRACE(e.id);
    const PersonData& f = *friends.at(e.id);
    EXPECT_EQ(f.total_friends_num, e.total);
    EXPECT_EQ(ids_of(f.friends), e.mutual);
    // 11 lists 12, 12 lists 13, 13 lists 11: in any visiting order some friend is recorded
    // as mutual before its own visit replaces its record, and must still be that record.
    for (const auto& [id, mutual] : f.friends) EXPECT_EQ(mutual, friends.at(id)) << id;
  }

  ASSERT_EQ(ids_of(map.friends_of_friends), (std::set<std::string>{"500", "501", "502"}));
  const auto& fof = map.friends_of_friends;
  EXPECT_EQ(ids_of(map.common_friends(fof.at("500"))), (std::set<std::string>{"11", "12", "13"}));
  EXPECT_EQ(ids_of(map.common_friends(fof.at("501"))), std::set<std::string>{"11"});
  EXPECT_EQ(ids_of(map.common_friends(fof.at("502"))), std::set<std::string>{"13"});
  EXPECT_EQ(fof.at("500").common, 3);
  EXPECT_EQ(fof.at("501").common, 1);
  EXPECT_EQ(fof.at("500").name, "Пётр П");
  EXPECT_EQ(fof.at("501").name, "Некто 501");
  for (const auto& [id, person] : fof) {
    const PersonMap common = map.common_friends(person);
    EXPECT_EQ(static_cast<int>(common.size()), person.common) << id;
    for (const auto& [friend_id, f] : common) EXPECT_EQ(f, friends.at(friend_id)) << id;
  }

  map.calc_positions();
  EXPECT_EQ(map.dept_circle.rad, 70);
  EXPECT_EQ(map.others_circle.rad, 520);
  EXPECT_EQ(friends.at("11")->x, 600);
  EXPECT_EQ(friends.at("11")->y, 580);
  EXPECT_EQ(friends.at("14")->y, 650 + 520);  // Глеб after Вера, at the bottom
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

}  // namespace
}  // namespace krugovid
