#include "map/friend_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "access/session.h"
#include "access/sleeper.h"
#include "pages/text.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

struct Profile {
  std::string id;
  std::string name;  // "First Last"
  std::string univer;
  std::string faculty;
  std::string dept;
};

// A profile page as the site sends it, in cp1251.
std::string profile_page(const Profile& p) {
  std::string html = "<html><head><title>Профиль | " + p.name + "</title></head><body>";
  html += "<a href='friend.php?id=" + p.id + "&1'>Друзья</a>";
  if (!p.univer.empty()) html += "<a href='search.php?uid=1'>" + p.univer + "</a>";
  if (!p.faculty.empty()) html += "<a href='search.php?fid=2'>" + p.faculty + "</a>";
  if (!p.dept.empty()) html += "<a href='search.php?cid=3'>" + p.dept + "</a>";
  return utf8_to_cp1251(html + "</body></html>");
}

// A profile page that the reader finds no person in.
const std::string kNoProfile = utf8_to_cp1251("<html><title>Ошибка</title></html>");

// A friend list page in cp1251; each entry is an id and "First Last".
std::string friends_page(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string list;
  for (const auto& [id, name] : entries) {
    const size_t space = name.find(' ');
    if (!list.empty()) list += ", ";
    list +=
        "[" + id + ", {f: '" + name.substr(0, space) + "', l: '" + name.substr(space + 1) + "'}]";
  }
  return utf8_to_cp1251("<html><script>friendsInfo = {list: [" + list + "]}</script></html>");
}

// Serves chosen pages to the cache as if the site sent them, and records every request.
class ServingHolder : public DataHolder {
 public:
  using DataHolder::DataHolder;

  std::optional<std::string> load_page(const std::string& id,
                                       const std::string& page_name) override {
    requests.push_back(id + " " + page_name);
    if (on_request) on_request(id, page_name);
    auto it = served.find({id, page_name});
    if (it == served.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::pair<std::string, std::string>, std::string> served;
  std::vector<std::string> requests;
  std::function<void(const std::string& id, const std::string& page_name)> on_request;
};

// A page cache in a temporary folder whose pauses are recorded, not waited.
class FineImageProducerTest : public ::testing::Test {
 protected:
  void store(const std::string& id, const std::string& cache_name, const std::string& bytes) {
    testing::write_file(dir_.path() / id / (cache_name + ".html"), bytes);
  }
  void serve(const std::string& id, const std::string& page_name, const std::string& bytes) {
    holder_.served[{id, page_name}] = bytes;
  }
  // Stores a friend's two pages.
  void store_friend(const Profile& p,
                    const std::vector<std::pair<std::string, std::string>>& list) {
    store(p.id, "profile", profile_page(p));
    store(p.id, "friend", friends_page(list));
  }

  testing::TempDir dir_;
  Session session_{Settings{}};
  RecordingSleeper sleeper_;
  ServingHolder holder_{dir_.path().string() + "/", session_, sleeper_};
};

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

std::set<std::string> ids_of(const PersonMap& map) {
  std::set<std::string> ids;
  for (const auto& [id, person] : map) ids.insert(id);
  return ids;
}

TEST_F(FineImageProducerTest, ConstructionReadsTheStoredProfileAndFetchesTheFriendListAnew) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  store("1", "friend", friends_page({{"99", "Старый Друг"}}));
  serve("1", "friend.php", friends_page({{"11", "Анна А"}, {"12", "Борис Б"}}));

  FineImageProducer map(holder_, "1", /*upload=*/0, /*size=*/1001, /*center_y=*/500);

  EXPECT_EQ(holder_.requests, std::vector<std::string>{"1 friend.php"});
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

TEST_F(FineImageProducerTest, ConstructionFetchesTheFriendListThenFailsWhenTheProfileHasNoPerson) {
  store("1", "profile", kNoProfile);
  serve("1", "friend.php", friends_page({{"11", "Анна А"}}));
  try {
    FineImageProducer map(holder_, "1");
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the profile page of the user 1 shows no name or no friend list link");
  }
  EXPECT_EQ(holder_.requests, std::vector<std::string>{"1 friend.php"});
}

TEST_F(FineImageProducerTest, ConstructionLeavesTheFriendListAloneWhenTheProfileCannotBeRead) {
  EXPECT_THROW(
      {
        try {
          FineImageProducer map(holder_, "1");
        } catch (const DownloadError& e) {
          EXPECT_STREQ(e.what(), "can't download 1");
          throw;
        }
      },
      DownloadError);
  EXPECT_EQ(holder_.requests, std::vector<std::string>(11, "1 profile.php"));
}

TEST_F(FineImageProducerTest, NoFriendsMeansNoProgressAndEmptyCircles) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  serve("1", "friend.php", friends_page({}));
  int reports = 0;
  FineImageProducer map(holder_, "1", 1, 1200, 650, [&](int, int) { ++reports; });

  EXPECT_EQ(map.fill_circles(), BuildOutcome::completed);
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(map.friends_of_friends.empty());
  for (const Circle* circle :
       {&map.dept_circle, &map.fac_circle, &map.univ_circle, &map.others_circle}) {
    EXPECT_TRUE(circle->members.empty());
  }
}

TEST_F(FineImageProducerTest, SortsEachFriendIntoTheFirstCircleWhoseRuleHolds) {
  struct Fields {
    std::string univer, faculty, dept;
  };
  struct {
    std::string label;
    Fields user;
    std::optional<Fields> friend_fields;  // none: the profile page shows no person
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
    testing::TempDir dir;
    ServingHolder holder(dir.path().string() + "/", session_, sleeper_);
    auto put = [&](const std::string& id, const std::string& name, const std::string& bytes) {
      testing::write_file(dir.path() / id / (name + ".html"), bytes);
    };
    put("1", "profile", profile_page({"1", "Я Сам", c.user.univer, c.user.faculty, c.user.dept}));
    holder.served[{"1", "friend.php"}] = friends_page({{"11", "Анна А"}});
    put("11", "profile",
        c.friend_fields ? profile_page({"11", "Анна А", c.friend_fields->univer,
                                        c.friend_fields->faculty, c.friend_fields->dept})
                        : kNoProfile);
    put("11", "friend", friends_page({}));

    FineImageProducer map(holder, "1");
    ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);
    EXPECT_EQ(circle_of(map, map.my_friends.at("11")), c.expect);
  }
}

TEST_F(FineImageProducerTest, CountsMutualFriendsAndFriendsOfFriendsSharingOneRecordPerPerson) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  serve(
      "1", "friend.php",
      friends_page({{"11", "Анна Старая"}, {"12", "Борис Б"}, {"13", "Вера В"}, {"14", "Глеб Г"}}));
  store_friend({"11", "Анна Новая", "МГУ", "ВМК", "АСВК"},
               {{"1", "Я Сам"}, {"12", "Борис Б"}, {"500", "Пётр П"}, {"501", "Ира И"}});
  store_friend({"12", "Борис Б", "МГУ", "ВМК", "СП"}, {{"13", "Вера В"}, {"500", "Пётр П"}});
  store_friend({"13", "Вера В", "мгу", "ВМК", "СП"},
               {{"11", "Анна Старая"}, {"500", "Пётр П"}, {"502", "Ян Я"}});
  store("14", "profile", kNoProfile);
  store("14", "friend", "<html>no list here</html>");

  std::vector<std::pair<int, int>> reports;
  FineImageProducer map(holder_, "1", 1, 1200, 650,
                        [&](int num, int total) { reports.emplace_back(num, total); });
  ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);

  EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(holder_.requests, std::vector<std::string>{"1 friend.php"});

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
  EXPECT_EQ(ids_of(map.friends_of_friends.at("500")->friends),
            (std::set<std::string>{"11", "12", "13"}));
  EXPECT_EQ(ids_of(map.friends_of_friends.at("501")->friends), std::set<std::string>{"11"});
  EXPECT_EQ(ids_of(map.friends_of_friends.at("502")->friends), std::set<std::string>{"13"});
  // A record made from a friend list entry has an id and a name, and nothing else set.
  const PersonData& stranger = *map.friends_of_friends.at("500");
  EXPECT_EQ(stranger.name, "Пётр П");
  EXPECT_EQ(stranger.idnum, "500");
  EXPECT_EQ(stranger.univer, "");
  EXPECT_EQ(stranger.sex, "не указан");
  EXPECT_TRUE(stranger.groups.empty());
  for (const auto& [id, person] : map.friends_of_friends) {
    for (const auto& [friend_id, f] : person->friends) EXPECT_EQ(f, friends.at(friend_id)) << id;
  }

  map.calc_positions();
  EXPECT_EQ(map.dept_circle.rad, 70);
  EXPECT_EQ(map.others_circle.rad, 520);
  EXPECT_EQ(friends.at("11")->x, 600);
  EXPECT_EQ(friends.at("11")->y, 580);
  EXPECT_EQ(friends.at("14")->y, 650 + 520);  // Глеб after Вера, at the bottom
}

TEST_F(FineImageProducerTest, StopsAfterTheFriendDuringWhoseReadingTheFlagWasSet) {
  struct {
    int stop_during;  // the friend whose profile request sets the flag; 0 for none
    BuildOutcome outcome;
    int reports;
  } cases[] = {
      {0, BuildOutcome::completed, 3},
      {1, BuildOutcome::stopped, 1},
      {3, BuildOutcome::stopped, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop_during);
    testing::TempDir dir;
    ServingHolder holder(dir.path().string() + "/", session_, sleeper_);
    testing::write_file(dir.path() / "1" / "profile.html",
                        profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
    holder.served[{"1", "friend.php"}] =
        friends_page({{"11", "Анна А"}, {"12", "Борис Б"}, {"13", "Вера В"}});
    for (const char* id : {"11", "12", "13"}) {
      holder.served[{id, "profile.php"}] = profile_page({id, "Друг Д", "МГУ", "ВМК", "АСВК"});
      holder.served[{id, "friend.php"}] = friends_page({{"1", "Я Сам"}});
    }

    std::vector<std::pair<int, int>> reports;
    FineImageProducer map(holder, "1", 1, 1200, 650,
                          [&](int num, int total) { reports.emplace_back(num, total); });
    int profiles = 0;
    holder.on_request = [&](const std::string&, const std::string& page) {
      if (page == "profile.php" && ++profiles == c.stop_during) map.exit = true;
    };

    EXPECT_EQ(map.fill_circles(), c.outcome);
    ASSERT_EQ(reports.size(), static_cast<size_t>(c.reports));
    for (int i = 0; i < c.reports; ++i) EXPECT_EQ(reports[i], std::make_pair(i + 1, 3));
    EXPECT_EQ(map.dept_circle.members.size(), static_cast<size_t>(c.reports));
    EXPECT_EQ(profiles, c.reports);
  }
}

TEST_F(FineImageProducerTest, AFailedFriendPageEndsTheBuildBeforeItsProgressReport) {
  struct {
    std::string label;
    std::optional<std::string> profile;  // none: not stored and not served
    std::string friend_list;
  } cases[] = {
      {"profile cannot be downloaded", std::nullopt, friends_page({})},
      {"friend list unreadable", profile_page({"11", "Анна А", "", "", ""}),
       utf8_to_cp1251("<script>friendsInfo = {list: [[11, {f: 'Анна'}]]}</script>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    ServingHolder holder(dir.path().string() + "/", session_, sleeper_);
    testing::write_file(dir.path() / "1" / "profile.html",
                        profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
    holder.served[{"1", "friend.php"}] = friends_page({{"11", "Анна А"}});
    if (c.profile) testing::write_file(dir.path() / "11" / "profile.html", *c.profile);
    testing::write_file(dir.path() / "11" / "friend.html", c.friend_list);

    int reports = 0;
    FineImageProducer map(holder, "1", 1, 1200, 650, [&](int, int) { ++reports; });
    EXPECT_THROW((void)map.fill_circles(), std::exception);
    EXPECT_EQ(reports, 0);
  }
}

}  // namespace
}  // namespace krugovid
