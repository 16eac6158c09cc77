// The friend map built end to end through the page cache and the real page readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "access/cache_folder.h"
#include "access/cached_pages.h"
#include "access/data_holder.h"
#include "access/file_error.h"
#include "access/output_folder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "map/friend_map.h"
#include "pages/friends_reader.h"
#include "pages/text.h"
#include "testing/page_writer.h"
#include "testing/person_ids.h"
#include "testing/recording_sleeper.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::Ids;
using testing::ids_of;

// The tests fill this by position, as in {"1", "Я Сам", "МГУ", "ВМК", "АСВК"}, so the order of the
// fields matters.
struct Profile {
  std::string id;
  std::string name;  // "First Last"
  std::string univer;
  std::string faculty;
  std::string dept;
};

// Fields of FakeProfile not set here keep their defaults.
std::string profile_page(const Profile& p) {
  testing::FakeProfile person;
  person.id = p.id;
  person.name = p.name;
  person.univer = p.univer;
  person.faculty = p.faculty;
  person.dept = p.dept;
  return testing::profile_page(person);
}

// A profile page that the reader finds no person in.
const std::string kNoProfile = utf8_to_cp1251("<html><title>Ошибка</title></html>");

std::string friends_page(const std::vector<std::pair<std::string, std::string>>& entries) {
  return testing::friend_list_page(entries);
}

// Serves chosen pages to the cache as if the site sent them, and records every request.
class ServingHolder : public DataHolder {
 public:
  using DataHolder::DataHolder;

  std::optional<std::string> load_page(const std::string& id,
                                       const std::string& page_name) override {
    // Noted before the lookup, so that failed requests are counted as well as answered ones.
    requests.push_back(id + " " + page_name);
    auto it = served.find({id, page_name});
    // A page that no test served counts as a failed download, which is how the tests provoke a
    // DownloadError.
    if (it == served.end()) return std::nullopt;
    return it->second;
  }

  // Keyed by id and the site's page name, as in {"1", "friend.php"}, not by the cache's name
  // "friend".
  std::map<std::pair<std::string, std::string>, std::string> served;
  std::vector<std::string> requests;
};

// A page cache in a temporary folder whose pauses are recorded, not waited.
class CachedFriendMapTest : public ::testing::Test {
 protected:
  // page("1", "friend") is data/1/friend.html in the temporary folder.
  std::filesystem::path page(const std::string& id, const std::string& cache_name) const {
    return page_file(dir_.path() / kCacheRoot, id, cache_name);
  }
  // Takes the cache's name of a page ("friend"), while serve() takes the site's ("friend.php"); a
  // page served under the cache's name would not be found.
  void store(const std::string& id, const std::string& cache_name, const std::string& bytes) {
    testing::write_file(page(id, cache_name), bytes);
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
  // Built from the three members above, so it has to stay declared after them.
  ServingHolder holder_{OutputFolder(dir_.path()), session_, sleeper_};
};

TEST_F(CachedFriendMapTest, ConstructionReadsTheStoredProfileAndFetchesTheFriendListAnew) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  // Friend 99 is only in this stale list, so finding 11 and 12 below shows that the served one was
  // used.
  store("1", "friend", friends_page({{"99", "Старый Друг"}}));
  serve("1", "friend.php", friends_page({{"11", "Анна А"}, {"12", "Борис Б"}}));

  FineImageProducer map(holder_, "1");

  // The stored profile saves its request; the friend list is asked for although one is stored.
  EXPECT_EQ(holder_.requests, std::vector<std::string>{"1 friend.php"});
  // One attempt at a friend list: kFriendListPage.pause is 1 second, taken once.
  EXPECT_EQ(sleeper_.pauses(), std::vector<double>{1});
  EXPECT_EQ(map.myself->dept, "АСВК");
  EXPECT_EQ(ids_of(map.my_friends), (Ids{"11", "12"}));
  EXPECT_EQ(map.my_friends.at("12")->name, "Борис Б");
  // The fetched list has also replaced the stale one on disk.
  EXPECT_EQ(testing::read_file(page("1", "friend")),
            friends_page({{"11", "Анна А"}, {"12", "Борис Б"}}));
}

TEST_F(CachedFriendMapTest, ConstructionLeavesTheFriendListAloneWhenTheProfileCannotBeDownloaded) {
  try {
    FineImageProducer map(holder_, "1");
    FAIL() << "no failure";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "can't download 1");
  }
  // Nothing is served, so each of the 11 attempts fails. No "1 friend.php" among them shows that
  // the profile comes first and its failure stops the construction.
  EXPECT_EQ(holder_.requests, std::vector<std::string>(11, "1 profile.php"));
}

TEST_F(CachedFriendMapTest, BuildsFromStoredPagesWithoutFurtherRequests) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  serve("1", "friend.php",
        friends_page({{"11", "Анна Старая"}, {"12", "Борис Б"}, {"14", "Глеб Г"}}));
  // The friend's own page gives a newer name than the user's list does, and the page's name is
  // expected to win.
  store_friend({"11", "Анна Новая", "МГУ", "ВМК", "АСВК"},
               {{"1", "Я Сам"}, {"12", "Борис Б"}, {"500", "Пётр П"}});
  // Differs from the user in dept, and writes the univer in lower case, so this friend belongs
  // outside the dept circle.
  store_friend({"12", "Борис Б", "мгу", "ВМК", "СП"}, {{"11", "Анна Старая"}, {"500", "Пётр П"}});
  // Both pages of 14 are stored but hold nothing readable: that costs no request and no failure,
  // and leaves the name from the user's list and a friend count of 0.
  store("14", "profile", kNoProfile);
  store("14", "friend", "<html>no list here</html>");

  FineImageProducer map(holder_, "1");
  ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);

  EXPECT_EQ(holder_.requests, std::vector<std::string>{"1 friend.php"});
  const PersonMap& friends = map.my_friends;
  EXPECT_EQ(friends.at("11")->name, "Анна Новая");
  EXPECT_EQ(friends.at("14")->name, "Глеб Г");
  EXPECT_EQ(map.dept_circle.members, std::vector<PersonData*>{friends.at("11")});
  EXPECT_EQ(map.others_circle.members.size(), 2u);
  // The total counts the whole list of 11, which is 1, 12 and 500; the friends kept below are only
  // those who are also the user's friends, so 12 alone.
  EXPECT_EQ(friends.at("11")->total_friends_num, 3);
  EXPECT_EQ(ids_of(friends.at("11")->friends), Ids{"12"});
  EXPECT_EQ(friends.at("14")->total_friends_num, 0);
  // Of the people on the friends' lists, the user and the user's own friends are left out. Only
  // 500 remains, listed by both 11 and 12, hence 2 in common.
  ASSERT_EQ(ids_of(map.friends_of_friends), Ids{"500"});
  EXPECT_EQ(map.friends_of_friends.at("500").name, "Пётр П");
  EXPECT_EQ(map.friends_of_friends.at("500").common, 2);
}

TEST_F(CachedFriendMapTest, FromTheCacheAloneAFriendWithoutPagesIsUnreadAndNothingIsAsked) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  const std::string own_list =
      friends_page({{"11", "Анна А"}, {"12", "Борис Б"}, {"13", "Вера В"}, {"14", "Глеб Г"}});
  store("1", "friend", own_list);
  store_friend({"11", "Анна Новая", "МГУ", "ВМК", "АСВК"}, {{"12", "Борис Б"}, {"13", "Вера В"}});
  // The four friends cover the cases: 11 has both pages, 12 only a profile, 13 only a list, 14
  // neither.
  store("12", "profile", profile_page({"12", "Борис Б", "МГУ", "ВМК", "АСВК"}));  // no list
  store("13", "friend", friends_page({{"11", "Анна А"}}));                        // no profile
  CachedPages pages(holder_);
  ASSERT_TRUE(pages.has_pages("1"));
  // A profile without a friend list does not count as having pages.
  EXPECT_FALSE(pages.has_pages("12"));

  FineImageProducer map(pages, "1", 0);
  ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);

  EXPECT_EQ(holder_.requests, std::vector<std::string>{});
  EXPECT_EQ(sleeper_.pauses(), std::vector<double>{});
  // The user's own list is read from the cache and left there.
  EXPECT_EQ(testing::read_file(page("1", "friend")), own_list);
  // Compared as sets, so neither the order of the ids nor a repeated one matters.
  const std::set<std::string> missing(pages.missing().begin(), pages.missing().end());
  EXPECT_EQ(missing, (std::set<std::string>{"12", "13", "14"}));
  const std::set<std::string> unread(map.unread_profiles.begin(), map.unread_profiles.end());
  EXPECT_EQ(unread, missing);
  // A friend lacking either page is read not at all: the listed name, no friends.
  const PersonMap& friends = map.my_friends;
  EXPECT_EQ(friends.at("11")->name, "Анна Новая");
  EXPECT_EQ(friends.at("12")->dept, "");
  // The stored list of 13 names friend 11, yet counts for nothing without the profile.
  EXPECT_EQ(friends.at("13")->total_friends_num, 0);
  // Being unread does not take 12 and 13 off the list of another friend.
  EXPECT_EQ(ids_of(friends.at("11")->friends), (Ids{"12", "13"}));
  EXPECT_EQ(pages.get_personal_of("12"), nullptr);  // the report's later reads agree
}

// A symbolic link in the cache is never followed: a friend behind one is unread and named in
// the error log; the account's own pages behind one fail the run's start, saying why.
TEST_F(CachedFriendMapTest, FromTheCacheAloneAFriendBehindALinkIsUnreadAndNamed) {
  namespace fs = std::filesystem;
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  store("1", "friend", friends_page({{"11", "Анна А"}, {"12", "Борис Б"}, {"13", "Вера В"}}));
  store_friend({"11", "Анна Новая", "МГУ", "ВМК", "АСВК"}, {{"12", "Борис Б"}});
  // Whole pages of people of the user's department, were they read.
  const fs::path outside = dir_.path() / "outside";
  // The foreign name and the matching dept would show in the name and circle checks below if the
  // link were followed.
  testing::write_file(outside / "profile.html",
                      profile_page({"12", "Чужой", "МГУ", "ВМК", "АСВК"}));
  testing::write_file(outside / "friend.html", friends_page({{"11", "Анна А"}}));
  // Two places for a link: here the whole folder of 12, below only the friend list of 13, whose
  // profile is a regular file.
  fs::create_directory_symlink(outside, dir_.path() / "data" / "12");
  store("13", "profile", profile_page({"13", "Вера Новая", "МГУ", "ВМК", "АСВК"}));
  fs::create_symlink(outside / "friend.html", page("13", "friend"));

  CachedPages pages(holder_);
  ASSERT_TRUE(pages.has_pages("1"));
  FineImageProducer map(pages, "1", 0);
  ASSERT_EQ(map.fill_circles(), BuildOutcome::completed);

  const std::set<std::string> unread(map.unread_profiles.begin(), map.unread_profiles.end());
  EXPECT_EQ(unread, (std::set<std::string>{"12", "13"}));
  // A page behind a link is unread but not missing, so the two lists differ here, unlike in the
  // test before.
  EXPECT_TRUE(pages.missing().empty());
  EXPECT_EQ(map.my_friends.at("12")->name, "Борис Б");
  // The readable profile says "Вера Новая"; the name from the user's list shows that it was not
  // used on its own.
  EXPECT_EQ(map.my_friends.at("13")->name, "Вера В");  // read whole or not at all
  EXPECT_EQ(map.my_friends.at("13")->total_friends_num, 0);
  EXPECT_EQ(map.dept_circle.members, std::vector<PersonData*>{map.my_friends.at("11")});
  EXPECT_EQ(pages.get_personal_of("12"), nullptr);  // the report's later reads agree
  const std::string log = testing::read_file(dir_.path() / "error.log");
  EXPECT_NE(log.find("message: cannot read the cached page " + page("13", "friend").string() +
                     ": it is a symbolic link\nwhere: the page cache: friend 13 is unread"),
            std::string::npos)
      << log;
  EXPECT_EQ(holder_.requests, std::vector<std::string>{});

  // The account's pages stay complete but can now be reached only through a link, so has_pages
  // must throw instead of answering true or false.
  fs::rename(dir_.path() / "data" / "1", dir_.path() / "moved");
  fs::create_directory_symlink(dir_.path() / "moved", dir_.path() / "data" / "1");
  try {
    (void)CachedPages(holder_).has_pages("1");
    ADD_FAILURE() << "no failure";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), "cannot read the cached pages in " + (dir_.path() / "data" / "1").string() +
                            ": it is a symbolic link");
  }
}

TEST_F(CachedFriendMapTest, AFriendPageThatCannotBeHadEndsTheBuildWithItsOwnFailure) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  serve("1", "friend.php", friends_page({{"11", "Анна А"}}));
  // Only the profile of 11 is lacking, neither stored nor served, so the failure can come from
  // nothing else.
  store("11", "friend", friends_page({}));
  int reports = 0;
  FineImageProducer map(holder_, "1", 1, 1200, 650, [&](int, int) { ++reports; });
  try {
    (void)map.fill_circles();
    ADD_FAILURE() << "no failure";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "can't download 11");
  }
  // The only friend failed, so no progress was reported for it.
  EXPECT_EQ(reports, 0);
}

TEST_F(CachedFriendMapTest, AnUnreadableFriendListEndsTheBuildWithTheReadersFailure) {
  store("1", "profile", profile_page({"1", "Я Сам", "МГУ", "ВМК", "АСВК"}));
  serve("1", "friend.php", friends_page({{"11", "Анна А"}}));
  // A complete profile, so that the build gets as far as the friend list.
  store("11", "profile", profile_page({"11", "Анна А", "", "", ""}));
  // The entry for 11 has the key f but no l. Unlike a page with no list at all, which reads as no
  // friends, a list of the wrong shape is an error.
  store("11", "friend",
        utf8_to_cp1251("<script>friendsInfo = {list: [[11, {f: 'Анна'}]]}</script>"));
  int reports = 0;
  FineImageProducer map(holder_, "1", 1, 1200, 650, [&](int, int) { ++reports; });
  try {
    (void)map.fill_circles();
    ADD_FAILURE() << "no failure";
  } catch (const FriendListShapeError& e) {
    // The message gives the place in the list: entry 0, its element 1, which is the object after
    // the id.
    EXPECT_STREQ(e.what(), "friend list: list[0][1] has no \"l\"");
  }
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace krugovid
