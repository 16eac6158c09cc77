// The demo site's pages read by krugovid's own readers.
#include "demo/site/site_pages.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "pages/friends_reader.h"
#include "pages/profile_reader.h"
#include "pages/records.h"
#include "pages/text.h"

namespace krugovid::demo {
namespace {

// Numbers may be written with dashes on the page while the reader gives bare digits: "123-456-789"
// has to be compared as "123456789".
std::string only_digits(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Every person of a network whose pages the readers must understand field by field.
TEST(DemoSitePages, ProfilesReadBackAsGenerated) {
  const SiteWorld w = make_world(200, 11);
  int read = 0;
  for (const SitePerson& p : w.people) {
    SCOPED_TRACE(p.id);
    const auto record = parse_personal_page(profile_page(w, p));
    // A hidden person's page must give no record at all, not one with empty fields.
    if (p.hidden) {
      EXPECT_EQ(record, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr);
    ++read;
    EXPECT_EQ(record->idnum, p.id);
    EXPECT_EQ(record->name, p.first_name + " " + p.last_name);  // a patronymic is dropped
    // Asks for the university before following the pointer, which is null for a person who studies
    // nowhere.
    EXPECT_EQ(record->univer, p.university < 0 ? "" : w.university_of(p)->name);
    EXPECT_EQ(record->faculty, p.university < 0 ? "" : w.faculty_of(p)->name);
    EXPECT_EQ(record->dept, p.university < 0 ? "" : w.department_of(p)->name);
    // An empty field in the world has no row on the page, and the reader reports that as
    // kNotGiven.
    EXPECT_EQ(record->sex, p.sex.empty() ? kNotGiven : p.sex);
    EXPECT_EQ(record->marital, p.marital.empty() ? kNotGiven : p.marital);
    EXPECT_EQ(record->icq, only_digits(p.icq));
    EXPECT_EQ(record->homepage, p.homepage);

    std::set<std::string> clubs, club_names, read_clubs, read_club_names;
    for (int c : p.clubs) {
      clubs.insert(w.clubs[c].id);
      club_names.insert(w.clubs[c].name);
    }
    for (const auto& [id, group] : record->groups) {
      read_clubs.insert(id);
      read_club_names.insert(group->name);
    }
    EXPECT_EQ(read_clubs, clubs);
    EXPECT_EQ(read_club_names, club_names);

    std::set<std::string> interests, read_interests;
    // The page shows interests as people type them, capitalised, shouted or with blanks around
    // them. The reader's names are expected trimmed and in small letters, so the same is done
    // here.
    for (const std::string& i : p.interests) interests.insert(text_trim(to_lower(i)));
    for (const auto& [name, interest] : record->interests) read_interests.insert(name);
    EXPECT_EQ(read_interests, interests);
  }
  // Of 200 people about 6 in 100 are hidden, so some 188 should be read. The bound fails if the
  // loop skips too many.
  EXPECT_GT(read, 150);
}

TEST(DemoSitePages, FriendListsReadBackAsGenerated) {
  const SiteWorld w = make_world(200, 11);
  for (const SitePerson& p : w.people) {
    SCOPED_TRACE(p.id);
    const FriendList friends = parse_friends_page(friends_page(w, p));
    if (p.hidden) {
      EXPECT_TRUE(friends.empty());
      continue;
    }
    // Equal sizes together with a lookup of every friend below leave no room for a stranger in the
    // list.
    ASSERT_EQ(friends.size(), p.friends.size());
    for (int i : p.friends) {
      const SitePerson& f = w.people[i];
      EXPECT_EQ(friends.find(f.id), f.first_name + " " + f.last_name) << f.id;
    }
  }
}

// Everything the profile reader takes from a page, as one text.
std::string read_back(const std::string& page) {
  const auto r = parse_personal_page(page);
  if (!r) return "no record";
  std::string out = r->idnum + "|" + r->name + "|" + r->univer + "|" + r->faculty + "|" + r->dept +
                    "|" + r->sex + "|" + r->marital + "|" + r->icq + "|" + r->homepage;
  // Collected into ordered sets first, so the text does not depend on the order in which the
  // record keeps its groups and interests.
  std::set<std::string> groups, interests;
  for (const auto& [id, group] : r->groups) groups.insert(id + "=" + group->name);
  for (const auto& [name, interest] : r->interests) interests.insert(name);
  for (const std::string& g : groups) out += "|g:" + g;
  for (const std::string& i : interests) out += "|i:" + i;
  return out;
}

TEST(DemoSitePages, WallGrowsProfilesWithoutChangingWhatIsRead) {
  // The owner and 40 friends. Friend counts are given so that the authors on a wall come from
  // fairly long lists.
  const SiteWorld w = make_world({400, 6, 40, 30});
  std::vector<const SitePerson*> people{&w.people[0]};
  for (int f : w.people[0].friends) people.push_back(&w.people[f]);
  const std::string notice = to_cp1251("Слишком быстро"), wrong = to_cp1251("пароль неверный");
  for (const std::size_t size : {std::size_t{800}, std::size_t{20000}, std::size_t{80000}}) {
    for (const SitePerson* p : people) {
      SCOPED_TRACE(::testing::Message() << size << " bytes, " << p->id);
      const std::string bare = profile_page(w, *p), grown = profile_page(w, *p, size);
      // These pages get no wall: a hidden one ignores the size, and the other has reached it
      // already.
      if (p->hidden || bare.size() >= size) {
        EXPECT_TRUE(grown == bare);
        continue;
      }
      EXPECT_GE(grown.size(), size);
      EXPECT_LT(grown.size(), size + 1000);  // one post at most past the size
      // A second call must give the same bytes, since the wall's random numbers are seeded from
      // the person's id.
      EXPECT_TRUE(grown == profile_page(w, *p, size));
      EXPECT_EQ(read_back(grown), read_back(bare));
      // A wall sentence containing either notice would make an ordinary page look like a refusal.
      EXPECT_EQ(grown.find(notice), std::string::npos);
      EXPECT_EQ(grown.find(wrong), std::string::npos);
      // Strict cp1251, and mostly wall.
      const std::string text = cp1251_to_utf8(grown);
      EXPECT_NE(text.find("<h2>Стена</h2>"), std::string::npos);
      EXPECT_NE(text.rfind("</html>\n"), std::string::npos);
      if (size == 80000) {
        // In other words, a page without its wall stays under about 8000 bytes.
        EXPECT_GT(grown.size(), 10 * bare.size());
      }
    }
  }
}

TEST(DemoSitePages, NoticesAreWhatKrugovidLooksFor) {
  EXPECT_THROW(parse_personal_page(login_page(true)), WrongPassword);
  // Without the error text the login page is neither a refusal nor a person.
  EXPECT_EQ(parse_personal_page(login_page(false)), nullptr);

  // The rate-limit notice must be followed by at least three bytes on its line.
  const std::string notice = to_cp1251("Слишком быстро");
  const std::string page = rate_limit_page();
  const auto at = page.find(notice);
  ASSERT_NE(at, std::string::npos);
  const std::string after = page.substr(at + notice.size(), 3);
  // substr gives fewer characters near the end of the page, so the length shows that three bytes
  // really follow the notice.
  EXPECT_EQ(after.size(), 3u);
  EXPECT_EQ(after.find('\n'), std::string::npos);

  // No ordinary page may look like either notice.
  const SiteWorld w = make_world(60, 2);
  for (const SitePerson& p : w.people) {
    for (const std::string& ordinary : {profile_page(w, p), friends_page(w, p)}) {
      EXPECT_EQ(ordinary.find(notice), std::string::npos);
      EXPECT_EQ(ordinary.find(to_cp1251("пароль неверный")), std::string::npos);
    }
  }
}

TEST(DemoSitePages, ConvertsToCp1251Strictly) {
  // Ё and ё lie outside the unbroken run of Russian letters in cp1251, at A8 and B8, while ж is
  // inside it at E6.
  EXPECT_EQ(to_cp1251("Ёж ё"), "\xA8\xE6 \xB8");
  EXPECT_EQ(cp1251_to_utf8(to_cp1251("Пётр — «Рок»")), "Пётр — «Рок»");
  EXPECT_THROW(to_cp1251("日本"), std::invalid_argument);
  // D0 opens a two-byte sequence and the second byte is missing.
  EXPECT_THROW(to_cp1251("\xD0"), std::invalid_argument);  // cut-off UTF-8
}

}  // namespace
}  // namespace krugovid::demo
