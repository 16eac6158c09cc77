#include "demo/site/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "demo/site/site_pages.h"

namespace krugovid::demo {
namespace {

// Same department 0 .. anything else 3, as krugovid's circles sort friends.
int circle_of(const SitePerson& a, const SitePerson& b) {
  if (a.university < 0 || a.university != b.university) return 3;
  if (a.faculty != b.faculty) return 2;
  return a.department == b.department ? 0 : 1;
}

TEST(DemoWorld, SameSeedSameNetworkOtherSeedOtherNetwork) {
  const SiteWorld a = make_world(150, 7), b = make_world(150, 7), c = make_world(150, 8);
  ASSERT_EQ(a.people.size(), 150u);
  int differing = 0;
  for (std::size_t i = 0; i < a.people.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(profile_page(a, a.people[i]), profile_page(b, b.people[i]));
    EXPECT_EQ(friends_page(a, a.people[i]), friends_page(b, b.people[i]));
    differing += profile_page(a, a.people[i]) != profile_page(c, c.people[i]);
  }
  EXPECT_GT(differing, 140);
}

TEST(DemoWorld, FriendshipsAreMutualAndIdsUnique) {
  const SiteWorld w = make_world(300, 3);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < w.people.size(); ++i) {
    const SitePerson& p = w.people[i];
    EXPECT_TRUE(ids.insert(p.id).second) << p.id;
    EXPECT_EQ(w.find(p.id), &p);
    EXPECT_TRUE(std::is_sorted(p.friends.begin(), p.friends.end()));
    for (int f : p.friends) {
      ASSERT_NE(f, static_cast<int>(i));
      const auto& back = w.people[f].friends;
      EXPECT_TRUE(std::binary_search(back.begin(), back.end(), static_cast<int>(i)));
    }
  }
}

TEST(DemoWorld, OwnerHasAboutFortyFriendsOnEveryCircle) {
  const SiteWorld w = make_world(400, 1);
  const SitePerson& owner = w.people[0];
  EXPECT_FALSE(owner.hidden);
  EXPECT_GE(owner.friends.size(), 35u);
  EXPECT_LE(owner.friends.size(), 50u);
  int per_circle[4] = {};
  for (int f : owner.friends) ++per_circle[circle_of(owner, w.people[f])];
  for (int c = 0; c < 4; ++c) EXPECT_GE(per_circle[c], 5) << "circle " << c;
}

TEST(DemoWorld, FriendshipsClusterWithinDepartments) {
  const SiteWorld w = make_world(400, 5);
  // Pairs per circle that are friends, against all pairs per circle (owner left out).
  long friends[4] = {}, pairs[4] = {};
  for (std::size_t a = 1; a < w.people.size(); ++a) {
    for (std::size_t b = a + 1; b < w.people.size(); ++b) {
      const int c = circle_of(w.people[a], w.people[b]);
      ++pairs[c];
      const auto& f = w.people[a].friends;
      friends[c] += std::binary_search(f.begin(), f.end(), static_cast<int>(b));
    }
  }
  double rate[4];
  for (int c = 0; c < 4; ++c) rate[c] = static_cast<double>(friends[c]) / pairs[c];
  EXPECT_GT(rate[0], 3 * rate[1]);
  EXPECT_GT(rate[1], rate[2]);
  EXPECT_GT(rate[2], rate[3]);
  EXPECT_GT(friends[3], 0);  // a few friends across universities too
}

TEST(DemoWorld, HasTheVarietyTheReadersMeet) {
  const SiteWorld w = make_world(400, 1);
  int hidden = 0, no_university = 0, hyphen_icq = 0, short_icq = 0, homepages = 0, no_sex = 0;
  std::set<std::string> spellings;
  for (const SitePerson& p : w.people) {
    hidden += p.hidden;
    no_university += p.university < 0;
    hyphen_icq += p.icq.find('-') != std::string::npos;
    short_icq += !p.icq.empty() && p.icq.size() <= 6;
    homepages += !p.homepage.empty();
    no_sex += p.sex.empty();
    for (const std::string& i : p.interests) spellings.insert(i);
  }
  EXPECT_GT(hidden, 5);
  EXPECT_GT(no_university, 5);
  EXPECT_GT(hyphen_icq, 5);
  EXPECT_GT(short_icq, 5);
  EXPECT_GT(homepages, 50);
  EXPECT_GT(no_sex, 5);
  // One interest in several letter cases, and with stray blanks.
  EXPECT_TRUE(spellings.count("музыка") && spellings.count("Музыка") && spellings.count("МУЗЫКА"));
  EXPECT_TRUE(spellings.count(" музыка "));
}

TEST(DemoWorld, RefusesTooSmallNetworks) { EXPECT_THROW(make_world(1, 1), std::invalid_argument); }

}  // namespace
}  // namespace krugovid::demo
