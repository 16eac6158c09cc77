// The written cache against the cache krugovid itself fills from the running site, and read
// back through krugovid's page cache without a single request.
#include "demo/site/page_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "access/data_holder.h"
#include "access/file_error.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "demo/site/demo_site.h"
#include "demo/site/site_pages.h"
#include "pages/records.h"
#include "testing/fetching_cache.h"
#include "testing/local_server.h"
#include "testing/temp_dir.h"

namespace krugovid::demo {
namespace {

namespace fs = std::filesystem;

// Every file under root by its path relative to root, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  // The walk yields folders as well; they are passed over, so an empty folder leaves no entry and
  // two trees are compared by their files alone.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = testing::read_file(entry.path());
  return files;
}

// A page cache that must not ask the network for anything.
class OfflineHolder : public DataHolder {
 public:
  using DataHolder::DataHolder;
  // Records a failure that does not stop the test, then answers as if there were no page, so one
  // run can name several unexpected requests.
  std::optional<std::string> load_page(const std::string& id, const std::string& page) override {
    ADD_FAILURE() << "asked the network for " << page << " of " << id;
    return std::nullopt;
  }
};

// The first test must give the site and the writer the same size: the wall's length, and so the
// bytes compared, depend on it.
constexpr std::size_t kProfileBytes = 20000;

TEST(PageCache, MatchesWhatKrugovidStoresFromTheSite) {
  DemoSite site(make_world({400, 5, 60, 30}), SiteOptions{0, kProfileBytes});
  testing::LocalServer server;
  site.install(server.server());
  server.start();
  const SiteWorld& w = site.world();
  const testing::TempDir dir;

  // 61 is the owner plus the 60 friends asked for in the world options; hidden friends count too,
  // since they also get pages.
  EXPECT_EQ(write_page_cache(w, dir.file("written"), kProfileBytes), 61u);

  Settings settings;
  settings.network_base = server.base();
  settings.pause_scale = 0;
  const Session session(settings);
  session.login(kDemoEmail, kDemoPassword);
  Sleeper sleeper(0);
  testing::FetchingCache fetched(dir.file("fetched") + "/", session, sleeper);
  std::vector<const SitePerson*> people{&w.people[0]};
  // Friends are kept as indices into the world's people, not as ids.
  for (int f : w.people[0].friends) people.push_back(&w.people[f]);
  for (const SitePerson* p : people) {
    fetched.get_page(p->id, "profile", 3);
    fetched.get_page(p->id, "friend", 1);
  }

  const auto written = tree(dir.path() / "written");
  const auto stored = tree(dir.path() / "fetched");
  EXPECT_EQ(written.size(), 2 * people.size());
  ASSERT_EQ(written.size(), stored.size());
  // The sizes are equal by now, so finding every written path among the stored ones shows that the
  // two sets of names are the same.
  for (const auto& [path, bytes] : written) {
    SCOPED_TRACE(path);
    // Fatal, because at() on the next line would throw for a path that is not there.
    ASSERT_TRUE(stored.count(path));
    EXPECT_TRUE(stored.at(path) == bytes);  // not EXPECT_EQ: 20 KB pages would flood the log
  }
}

TEST(PageCache, ReadsBackThroughKrugovidsCacheWithoutTheNetwork) {
  const SiteWorld w = make_world({400, 8, 150, 40});
  const testing::TempDir dir;
  write_page_cache(w, dir.file("data"), kProfileBytes);

  Settings settings;
  settings.pause_scale = 0;
  const Session session(settings);
  Sleeper sleeper(0);
  OfflineHolder cache(dir.file("data") + "/", session, sleeper);
  std::vector<int> people{0};
  people.insert(people.end(), w.people[0].friends.begin(), w.people[0].friends.end());
  int hidden = 0;
  for (int i : people) {
    const SitePerson& p = w.people[i];
    SCOPED_TRACE(p.id);
    const auto record = cache.get_personal_of(p.id);
    const FriendList friends = cache.get_friends_of(p.id);
    if (p.hidden) {
      ++hidden;
      EXPECT_EQ(record, nullptr);
      EXPECT_TRUE(friends.empty());
      continue;
    }
    // Fatal, since the lines below read through the pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->idnum, p.id);
    EXPECT_EQ(record->name, p.first_name + " " + p.last_name);
    // Sets, so that the order in which the cache returns the friends does not matter.
    std::set<std::string> ids, read_ids;
    for (int f : p.friends) ids.insert(w.people[f].id);
    for (const auto& [id, unused] : friends) read_ids.emplace(id);
    EXPECT_EQ(read_ids, ids);
  }
  // Each of the 150 friends is hidden with chance 0.06, about 9 in all. The bound makes sure that
  // most people went through the field checks above instead of the short branch.
  EXPECT_LT(hidden, 30);
}

// Whatever is planted in the cache, nothing outside it is written: a link at a page's name is
// replaced by the page, a linked folder is refused.
TEST(PageCache, NeverWritesThroughALink) {
  const SiteWorld w = make_world({400, 2, 5, 0});
  const std::string owner = w.people[0].id;
  const std::string friend_id = w.people[static_cast<size_t>(w.people[0].friends.at(0))].id;
  const struct {
    std::string label;
    std::string link;  // relative to the root: "" for the root itself
    bool to_folder;    // a linked folder is refused; a linked page replaced
  } cases[] = {
      {"a page", owner + "/profile.html", false},
      {"a person's folder", friend_id, true},
      {"the root", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const testing::TempDir dir;
    const fs::path root = dir.path() / "data";
    // Joining an empty path would add a trailing separator, which names what is inside a folder
    // and not the link itself, so the root is used as it stands.
    const fs::path link = c.link.empty() ? root : root / c.link;
    const fs::path outside = dir.path() / "outside";
    if (c.to_folder) {
      fs::create_directories(outside);
    } else {
      testing::write_file(outside, "not a page");
    }
    // Only the last part of the path is a link: for a page the person's folder is a real one, for
    // the root the parent is the temporary folder.
    fs::create_directories(link.parent_path());
    fs::create_symlink(outside, link);
    std::string error;
    // A FileError is kept as text, and an empty text means the write went through. Any other
    // exception leaves the test and fails it.
    try {
      write_page_cache(w, root.string());
    } catch (const FileError& e) {
      error = e.what();
    }
    if (c.to_folder) {
      EXPECT_EQ(error, "cannot store pages in " + link.string() + ": it is a symbolic link");
      EXPECT_TRUE(fs::is_empty(outside));
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(testing::read_file(outside), "not a page");
      EXPECT_FALSE(fs::is_symlink(link));
      // The write above gave no page size, so the page must equal the one built with 0, without a
      // wall.
      EXPECT_EQ(testing::read_file(link), profile_page(w, w.people[0], 0));
    }
  }
}

TEST(PageCache, UnwritableRootNamesTheFile) {
  const SiteWorld w = make_world({400, 2, 5, 0});
  const testing::TempDir dir;
  // A plain file stands where a parent folder is needed, so creating the folder below it has to
  // fail.
  testing::write_file(dir.path() / "plain", "a file, not a folder");
  try {
    write_page_cache(w, dir.file("plain") + "/data");
    FAIL() << "wrote under a file";
  } catch (const std::runtime_error& e) {
    // The file's path is also the beginning of the root's path, so a message that names either of
    // them passes.
    EXPECT_NE(std::string(e.what()).find(dir.file("plain")), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace krugovid::demo
