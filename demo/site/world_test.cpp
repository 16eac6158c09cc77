/*
 * Checks generated networks in two groups of tests: DemoWorld for the default network, GrownWorld
 * for one built to a friend count. Both look at repeatability, at friendships being mutual and at
 * how strongly they cluster, and both sort pairs of people with circle_of, which ranks them by
 * shared place of study. The GrownWorld tests that need many ties read one network held by
 * thousand_friends, so none may depend on changing it. Seeds are fixed throughout, so the numeric
 * bounds are judged against the same network on every run.
 */
#include "demo/site/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "demo/site/site_pages.h"

namespace krugovid::demo {
namespace {

// Same department 0 .. anything else 3, as krugovid's circles sort friends.
int circle_of(const SitePerson& a, const SitePerson& b) {
  // Two people without a university both hold -1 and would compare equal, so the sign is tested
  // first and puts them in circle 3.
  if (a.university < 0 || a.university != b.university) return 3;
  // Faculty and department are indices within their parent, so they mean something only once the
  // outer level matches: department 0 of two different faculties is not the same department.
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
  // At least 141 of the 150 pages must differ, which leaves room for up to nine that coincide.
  EXPECT_GT(differing, 140);
}

TEST(DemoWorld, FriendshipsAreMutualAndIdsUnique) {
  const SiteWorld w = make_world(300, 3);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < w.people.size(); ++i) {
    const SitePerson& p = w.people[i];
    EXPECT_TRUE(ids.insert(p.id).second) << p.id;
    // Comparing addresses shows that the id index leads to this very element of people, not merely
    // to someone with equal data.
    EXPECT_EQ(w.find(p.id), &p);
    // The binary search below relies on this order in the other person's list.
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
  // The owner is skipped by starting at 1, because that friend list is made to its own size and
  // spread and would distort the rates.
  const SiteWorld w = make_world(400, 5);
  // Pairs per circle that are friends, against all pairs per circle (owner left out).
  long friends[4] = {}, pairs[4] = {};
  for (std::size_t a = 1; a < w.people.size(); ++a) {
    for (std::size_t b = a + 1; b < w.people.size(); ++b) {
      const int c = circle_of(w.people[a], w.people[b]);
      ++pairs[c];
      const auto& f = w.people[a].friends;
      // The search result adds 0 or 1, so friends[c] / pairs[c] is the share of possible ties that
      // exist. Raw counts would mislead, since the circles hold very different numbers of pairs.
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
    // People without a number have an empty string, which would otherwise pass as short.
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
  // The set compares exact bytes, so this passes only if the blanks survive generation untrimmed.
  EXPECT_TRUE(spellings.count(" музыка "));
}

TEST(DemoWorld, RefusesTooSmallNetworks) { EXPECT_THROW(make_world(1, 1), std::invalid_argument); }

// A network built to a friend count, as the benchmarks and the large demo use it; built once
// because it takes a moment under the sanitizers.
const SiteWorld& thousand_friends() {
  // Built on the first call and shared by later ones. With 1000 friends for the owner, the world
  // grows far beyond the 400 asked for.
  static const SiteWorld w = make_world({400, 11, 1000, 150});
  return w;
}

bool are_friends(const SiteWorld& w, int a, int b) {
  const auto& f = w.people[a].friends;
  return std::binary_search(f.begin(), f.end(), b);
}

TEST(GrownWorld, OwnerHasExactlyTheAskedFriendsOnEveryCircle) {
  const struct {
    // {50, 700, 20} asks for more friends than people, so the world has to grow; the zeros select
    // the defaults, 42 friends in the case of the owner.
    int size, owner_friends, per_person;
  } cases[] = {{400, 1, 0}, {400, 42, 150}, {400, 300, 0}, {50, 700, 20}, {400, 0, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.owner_friends << " friends, " << c.per_person << " each");
    const SiteWorld w = make_world({c.size, 3, c.owner_friends, c.per_person});
    const SitePerson& owner = w.people[0];
    const std::size_t wanted = c.owner_friends ? c.owner_friends : 42;
    EXPECT_EQ(owner.friends.size(), wanted);
    EXPECT_FALSE(owner.hidden);
    // The owner's circles keep the default network's proportions: 9, 12, 10 and 11 of 42.
    int per_circle[4] = {};
    for (int f : owner.friends) ++per_circle[circle_of(owner, w.people[f])];
    static const int kShare[] = {9, 12, 10, 11};
    for (int k = 0; k < 4; ++k) {
      // For 700 friends the shares come to 150, 200, 166.7 and 183.3, and a circle may be off by
      // two to allow for rounding to whole people.
      EXPECT_NEAR(per_circle[k], static_cast<double>(wanted) * kShare[k] / 42, 2.0)
          << "circle " << k;
    }
  }
}

TEST(GrownWorld, SizeIsAFloorAndStrangersOutnumberTheOwnersFriends) {
  // 100 friends need 1 + 100 + 1000 = 1101 people, so a size of 5000 prevails and is met exactly,
  // while 400 below gives way to the growth.
  EXPECT_EQ(make_world({5000, 1, 100, 10}).people.size(), 5000u);
  const std::size_t people = make_world({400, 1, 100, 10}).people.size();
  EXPECT_GE(people, 1u + 100 + 10 * 100);
  EXPECT_LE(people, 1u + 100 + 11 * 100);
}

TEST(GrownWorld, SameOptionsSameNetworkOtherSeedOtherNetwork) {
  const WorldOptions options{400, 9, 200, 40};
  const SiteWorld a = make_world(options), b = make_world(options);
  WorldOptions other = options;
  other.seed = 10;
  const SiteWorld c = make_world(other);
  ASSERT_EQ(a.people.size(), b.people.size());
  int differing = 0;
  for (std::size_t i = 0; i < a.people.size(); ++i) {
    EXPECT_EQ(a.people[i].friends, b.people[i].friends) << i;
    EXPECT_EQ(profile_page(a, a.people[i]), profile_page(b, b.people[i])) << i;
    // A grown world's size can vary with the seed, so people past the end of c are not compared
    // and count as not differing.
    if (i < c.people.size())
      differing += profile_page(a, a.people[i]) != profile_page(c, c.people[i]);
  }
  EXPECT_GT(differing, static_cast<int>(a.people.size()) * 9 / 10);
}

TEST(GrownWorld, FriendshipsAreMutualAndIdsUnique) {
  const SiteWorld& w = thousand_friends();
  std::set<std::string> ids;
  for (std::size_t i = 0; i < w.people.size(); ++i) {
    const SitePerson& p = w.people[i];
    ASSERT_TRUE(ids.insert(p.id).second) << p.id;
    ASSERT_EQ(w.find(p.id), &p);
    // adjacent_find stops at the first neighbours where left >= right, so reaching the end also
    // rules out duplicates: 3, 5, 5 would stop at the fives, though is_sorted accepts it.
    ASSERT_TRUE(std::adjacent_find(p.friends.begin(), p.friends.end(), std::greater_equal<int>()) ==
                p.friends.end())
        << "friends of " << i << " ascend strictly";
    for (int f : p.friends) {
      ASSERT_NE(f, static_cast<int>(i));
      ASSERT_TRUE(are_friends(w, f, static_cast<int>(i))) << f << " and " << i;
    }
  }
}

TEST(GrownWorld, PeopleHaveAboutTheAskedFriendCount) {
  const struct {
    int per_person;
    double low, high;
  } cases[] = {{150, 120, 180}, {40, 32, 48}, {0, 9, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.per_person);
    // One branch yields a temporary, so the whole expression does: the shared network is copied,
    // and the reference keeps the result alive for this pass of the loop.
    const SiteWorld& w =
        c.per_person == 150 ? thousand_friends() : make_world({400, 4, 500, c.per_person});
    std::vector<std::size_t> counts;
    for (std::size_t i = 1; i < w.people.size(); ++i) counts.push_back(w.people[i].friends.size());
    // Only the middle element is put in its sorted place, which is all a median needs.
    std::nth_element(counts.begin(), counts.begin() + counts.size() / 2, counts.end());
    const double median = static_cast<double>(counts[counts.size() / 2]);
    EXPECT_GE(median, c.low);
    EXPECT_LE(median, c.high);
  }
}

TEST(GrownWorld, TiesClusterInGroupsThenDepartments) {
  const SiteWorld& w = thousand_friends();
  // Ties by how close the two people are: 0 same group, 1 same department, 2 same faculty,
  // 3 same university, 4 anything else; against the pairs that are that close.
  long ties[5] = {}, pairs[5] = {};
  std::map<int, long> group_size;
  std::map<std::tuple<int, int, int>, long> department_size;
  std::map<std::pair<int, int>, long> faculty_size;
  std::map<int, long> university_size;
  auto closeness = [](const SitePerson& a, const SitePerson& b) {
    // Tested before the circle, so that two members of one group without a university count as 0
    // rather than falling to 4.
    if (a.community == b.community) return 0;
    const int c = circle_of(a, b);
    return c == 0 ? 1 : c == 1 ? 2 : c == 2 ? 3 : 4;
  };
  for (std::size_t i = 1; i < w.people.size(); ++i) {
    const SitePerson& p = w.people[i];
    // A group of -1 would make unrelated people look like members of one group.
    ASSERT_GE(p.community, 0);
    ++group_size[p.community];
    if (p.university >= 0) {
      ++department_size[{p.university, p.faculty, p.department}];
      ++faculty_size[{p.university, p.faculty}];
      ++university_size[p.university];
    }
    // A friendship stands in both lists and is counted from the lower index only; this also drops
    // the owner, index 0.
    for (int f : p.friends)
      if (f > static_cast<int>(i)) ++ties[closeness(p, w.people[f])];
  }
  auto pairs_of = [](long n) { return n * (n - 1) / 2; };
  const long everyone = static_cast<long>(w.people.size()) - 1;
  long within[5] = {};
  for (const auto& [g, n] : group_size) within[0] += pairs_of(n);
  for (const auto& [d, n] : department_size) within[1] += pairs_of(n);
  for (const auto& [f, n] : faculty_size) within[2] += pairs_of(n);
  for (const auto& [u, n] : university_size) within[3] += pairs_of(n);
  within[4] = pairs_of(everyone);
  // People who study nowhere share no department: their group pairs count only as a group.
  pairs[0] = within[0];
  // The within counts are cumulative, so the closer level is subtracted. A department of 100 in
  // two groups of 50 has 4950 pairs, 2450 of them inside the groups, leaving 2500 between them.
  for (int k = 1; k < 5; ++k) pairs[k] = within[k] - within[k - 1];
  double rate[5];
  long total = 0;
  for (int k = 0; k < 5; ++k) {
    // The floor of 1 avoids dividing by zero at a level without pairs.
    rate[k] = static_cast<double>(ties[k]) / static_cast<double>(std::max(1L, pairs[k]));
    total += ties[k];
    std::printf("closeness %d: %ld ties, %.5f of pairs\n", k, ties[k], rate[k]);
  }
  EXPECT_GT(rate[0], 0.5);           // dense groups
  EXPECT_GT(rate[0], 10 * rate[1]);  // sparse between them
  EXPECT_GT(rate[1], 2 * rate[2]);
  EXPECT_GT(rate[2], rate[3]);
  EXPECT_GT(rate[3], rate[4]);
  EXPECT_GT(ties[0] + ties[1], total / 2);  // most ties inside a department
  EXPECT_LT(ties[4], total / 4);            // few at random
}

TEST(GrownWorld, OwnersFriendsKnowEachOtherMostlyWithinTheirGroups) {
  // The map's mutual-friend lines: most join two friends of one group, so an arrangement by
  // communities can draw them short.
  const SiteWorld& w = thousand_friends();
  const auto& mine = w.people[0].friends;
  long lines = 0, inside = 0;
  for (int a : mine) {
    for (int b : w.people[a].friends) {
      // Keeps b only above a, so a line is counted once and the owner, index 0, is never an end of
      // one.
      if (b <= a || !std::binary_search(mine.begin(), mine.end(), b)) continue;
      ++lines;
      inside += w.people[a].community == w.people[b].community;
    }
  }
  std::printf("%ld mutual-friend lines, %ld within a group\n", lines, inside);
  // With 1000 friends, these bounds mean that a friend shares about 24 to 60 others with the owner
  // on average.
  EXPECT_GT(lines, 12000);
  EXPECT_LT(lines, 30000);
  EXPECT_GT(inside, lines * 2 / 3);
}

TEST(GrownWorld, RefusesCountsOutOfRange) {
  // The fields are size, seed, owner's friends and friends per person. Size 1 is refused even
  // though ten friends would make the world grow, and the last two cases are positive but too
  // large.
  const WorldOptions cases[] = {
      {400, 1, -1, 0}, {400, 1, 0, -5}, {1, 1, 10, 10}, {400, 1, 2000000, 0}, {400, 1, 0, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.size << " " << c.owner_friends << " " << c.friends_per_person);
    EXPECT_THROW(make_world(c), std::invalid_argument);
  }
}

}  // namespace
}  // namespace krugovid::demo
