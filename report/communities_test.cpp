#include "report/communities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "testing/fake_pages.h"
#include "testing/test_world.h"

namespace krugovid {
namespace {

using testing::FakeProfile;

// Someone on the user's friend list who lists the user.
FakeProfile person(std::string id, std::string name, std::string univer, std::string faculty,
                   std::string dept) {
  FakeProfile p = testing::department_member(std::move(id), std::move(name), {"1"});
  p.univer = std::move(univer);
  p.faculty = std::move(faculty);
  p.dept = std::move(dept);
  return p;
}

// Friends prefix + "0" ... prefix + (size - 1), all tied to one another, on me's list.
template <typename Describe>
void add_clique(testing::FakePages& pages, FakeProfile& me, const std::string& prefix, int size,
                Describe describe) {
  for (int k = 0; k < size; ++k) {
    FakeProfile p =
        person(prefix + std::to_string(k), "Друг " + prefix + std::to_string(k), "", "", "");
    for (int other = 0; other < size; ++other)
      if (other != k) p.friends.push_back(prefix + std::to_string(other));
    describe(p, k);
    me.friends.push_back(p.id);
    pages.add(std::move(p));
  }
}

// Keeps, of the ties inside the group prefix0 .. prefix(size - 1), only those to its hub
// prefix0 and the given extra pairs.
void make_star(testing::FakePages& pages, const std::string& prefix, int size,
               const std::vector<std::pair<int, int>>& extra = {}) {
  for (int k = 1; k < size; ++k) {
    std::vector<std::string>& friends = pages.person(prefix + std::to_string(k)).friends;
    std::erase_if(friends, [&](const std::string& f) {
      return f.starts_with(prefix) && f.size() == prefix.size() + 1 && f != prefix + "0";
    });
  }
  for (const auto& [a, b] : extra)
    pages.person(prefix + std::to_string(a)).friends.push_back(prefix + std::to_string(b));
}

// Seven groups of friends, each tied within and chained to the next by one tie, and a friend
// with no mutual friend. What most of each group shares, by the naming rules' order:
//   1xx  7 people, the department АСВК of МГУ, ВМК (two of them elsewhere);
//   2xx  6, the faculty Физфак of МГУ, each in another department;
//   3xx  6, СПбГУ, each in another faculty;
//   4xx  6, no university; four in the site's communities 77 and 78 (the smaller id wins);
//   5xx  5, one page hidden; three of the other four like chess (and two the community 77);
//   6xx  5, nothing shared; 603 is tied to everyone in it, the others to one or two;
//   8xx  5, the department АСВК again and nothing else: the two are told apart.
struct GroupsWorld {
  GroupsWorld() {
    FakeProfile me = person("1", "Я Сам", "МГУ", "ВМК", "АСВК");
    add_group(me, "10", 7, [](FakeProfile& p, int k) {
      p.univer = "МГУ";
      p.faculty = "ВМК";
      p.dept = k < 5 ? "АСВК" : "Кафедра " + std::to_string(k);
    });
    add_group(me, "20", 6, [](FakeProfile& p, int k) {
      p.univer = "МГУ";
      p.faculty = "Физфак";
      p.dept = "Отделение " + std::to_string(k);
    });
    add_group(me, "30", 6, [](FakeProfile& p, int k) {
      p.univer = "СПбГУ";
      p.faculty = "Факультет " + std::to_string(k);
    });
    add_group(me, "40", 6, [](FakeProfile& p, int k) {
      if (k < 4) p.groups = {{"77", "Rock &amp; Roll"}, {"78", "Кино"}};
    });
    add_group(me, "50", 5, [](FakeProfile& p, int k) {
      if (k < 3) p.interests = {"шахматы"};
      if (k < 2) p.interests.push_back("кино");
      if (k >= 3) p.groups = {{"77", "Rock &amp; Roll"}};
      p.no_record = k == 4;
    });
    add_group(me, "60", 5, [](FakeProfile& p, int k) {
      p.univer = "Вуз " + std::to_string(k);
      if (k == 3) p.name = "Хаб Центральный";
    });
    add_group(me, "80", 5, [](FakeProfile& p, int) {
      p.univer = "МГУ";
      p.faculty = "ВМК";
      p.dept = "АСВК";
    });
    // 6xx is no clique: 603 is everyone's tie there, besides 600-601 and 602-604.
    for (const char* id : {"600", "601", "602", "604"}) {
      std::erase_if(pages.person(id).friends,
                    [](const std::string& f) { return f.starts_with("60") && f != "603"; });
    }
    pages.person("600").friends.push_back("601");
    pages.person("602").friends.push_back("604");
    // The chain: the last of each group knows the first of the next.
    const char* chain[][2] = {{"106", "200"}, {"205", "300"}, {"305", "400"},
                              {"405", "500"}, {"504", "600"}, {"604", "800"}};
    for (const auto& [a, b] : chain) pages.person(a).friends.push_back(b);
    me.friends.push_back("700");
    pages.add(person("700", "Одинокий Друг", "", "", ""));
    pages.add(me);
  }

  template <typename Describe>
  void add_group(FakeProfile& me, const std::string& prefix, int size, Describe describe) {
    add_clique(pages, me, prefix, size, describe);
  }

  FriendGraph graph() {
    fip = std::make_unique<FineImageProducer>(pages, "1");
    EXPECT_EQ(fip->fill_circles(), BuildOutcome::completed);
    fip->calc_positions();
    FriendGraph g = friend_graph(*fip);
    find_communities(g, *fip);
    return g;
  }

  testing::FakePages pages;
  std::unique_ptr<FineImageProducer> fip;
};

const GraphNode& node_of(const FriendGraph& graph, const std::string& id) {
  return *std::find_if(graph.nodes.begin(), graph.nodes.end(),
                       [&](const GraphNode& n) { return n.id == id; });
}

TEST(Communities, FoundAndNamedByWhatMostMembersShare) {
  GroupsWorld world;
  const FriendGraph graph = world.graph();

  struct {
    std::string name;
    int size;
    std::string first_member;
  } expect[] = {
      // Two communities of АСВК: the larger has two of ВМК's other departments besides, the
      // smaller nothing else, so it is named by its best tied member.
      {"АСВК · и ВМК, МГУ", 7, "100"},
      // Equal sizes by name, in code point order.
      {"СПбГУ", 6, "300"},
      {"Физфак, МГУ", 6, "200"},
      {"группа «Rock &amp; Roll»", 6, "400"},
      {"АСВК · окружение: Друг 800", 5, "800"},
      {"интерес «шахматы»", 5, "500"},
      {"окружение: Хаб Центральный", 5, "600"},
  };
  ASSERT_EQ(graph.communities.size(), std::size(expect));
  std::set<std::string> colours;
  for (size_t c = 0; c < std::size(expect); ++c) {
    SCOPED_TRACE(expect[c].name);
    EXPECT_EQ(graph.communities[c].name, expect[c].name);
    EXPECT_EQ(graph.communities[c].size, expect[c].size);
    EXPECT_EQ(graph.communities[c].colour, community_colour(c));
    colours.insert(graph.communities[c].colour);
    // Every member of the group, and no one else, is in the community.
    const std::string prefix = expect[c].first_member.substr(0, 2);
    for (const GraphNode& node : graph.nodes)
      EXPECT_EQ(node.community == static_cast<int>(c), node.id.starts_with(prefix)) << node.id;
  }
  EXPECT_EQ(colours.size(), std::size(expect));
  EXPECT_EQ(node_of(graph, "700").community, -1);
  EXPECT_EQ(node_of(graph, "1").community, -1);  // the user is in none
}

// One department split in three by what else its members share, and two communities that
// share nothing and whose best tied members are namesakes: every name says what tells the
// community apart, none is a number, and they are the same on every run.
TEST(Communities, NamesThatWouldClashAreToldApartByMeaning) {
  testing::FakePages pages;
  FakeProfile me = person("1", "Я Сам", "МГУ", "Мехмат", "Кафедра высшей алгебры");
  const auto algebra = [](FakeProfile& p) {
    p.univer = "МГУ";
    p.faculty = "Мехмат";
    p.dept = "Кафедра высшей алгебры";
  };
  add_clique(pages, me, "10", 6, [&](FakeProfile& p, int k) {
    algebra(p);
    if (k < 4) p.interests = {"шахматы"};
  });
  add_clique(pages, me, "20", 6, [&](FakeProfile& p, int k) {
    algebra(p);
    if (k < 4) p.groups = {{"55", "Хор"}};
    if (k < 2) p.interests = {"шахматы"};
  });
  add_clique(pages, me, "30", 5, [&](FakeProfile& p, int k) {
    algebra(p);
    if (k == 0) p.name = "Татьяна Романова";
  });
  add_clique(pages, me, "40", 5, [](FakeProfile& p, int k) {
    if (k == 0) p.name = "Татьяна Романова";
  });
  add_clique(pages, me, "50", 5, [](FakeProfile& p, int k) {
    if (k == 0) p.name = "Татьяна Романова";
  });
  // Each hub is the best tied of its group; in 5xx, 501 comes next by id.
  make_star(pages, "30", 5, {{1, 2}, {3, 4}});
  make_star(pages, "40", 5, {{1, 2}, {3, 4}});
  make_star(pages, "50", 5, {{1, 2}, {3, 4}});
  const char* chain[][2] = {{"105", "200"}, {"205", "300"}, {"304", "400"}, {"404", "500"}};
  for (const auto& [a, b] : chain) pages.person(a).friends.push_back(b);
  pages.add(me);

  const std::pair<std::string, std::string> expect[] = {
      {"Кафедра высшей алгебры · группа «Хор»", "20"},
      {"Кафедра высшей алгебры · интерес «шахматы»", "10"},
      {"Кафедра высшей алгебры · окружение: Татьяна Романова", "30"},
      {"окружение: Друг 501", "50"},
      {"окружение: Татьяна Романова", "40"},
  };
  for (int run = 0; run < 3; ++run) {
    FineImageProducer fip(pages, "1");
    ASSERT_EQ(fip.fill_circles(), BuildOutcome::completed);
    fip.calc_positions();
    FriendGraph graph = friend_graph(fip);
    find_communities(graph, fip);
    ASSERT_EQ(graph.communities.size(), std::size(expect));
    for (size_t c = 0; c < std::size(expect); ++c) {
      SCOPED_TRACE(expect[c].first);
      EXPECT_EQ(graph.communities[c].name, expect[c].first);
      for (const GraphNode& node : graph.nodes)
        EXPECT_EQ(node.community == static_cast<int>(c), node.id.starts_with(expect[c].second))
            << node.id;
    }
  }
}

TEST(Communities, BridgesCarryTheMostPaths) {
  GroupsWorld world;
  const FriendGraph graph = world.graph();
  // networkx.betweenness_centrality of the same 41 friends, without normalising: shortest
  // paths through the friend, of the 780 pairs of the others.
  const std::pair<const char*, double> expect[] = {
      {"400", 380}, {"305", 378}, {"405", 360}, {"500", 350}, {"300", 338},
      {"205", 324}, {"504", 290}, {"600", 270}, {"200", 224}, {"603", 224},  // equal: by id
  };
  std::vector<std::string> ids;
  for (const auto& [id, paths] : expect) {
    ids.push_back(id);
    EXPECT_NEAR(node_of(graph, id).betweenness, paths / 780, 1e-12) << id;
  }
  EXPECT_EQ(bridges(graph), ids);
  EXPECT_EQ(bridges(graph, 3), std::vector<std::string>(ids.begin(), ids.begin() + 3));
  EXPECT_NEAR(node_of(graph, "106").betweenness, 198.0 / 780, 1e-12);
  EXPECT_EQ(node_of(graph, "601").betweenness, 0.0);
  EXPECT_EQ(node_of(graph, "700").betweenness, 0.0);
}

TEST(Communities, SamePagesSameCommunitiesRunAfterRun) {
  GroupsWorld world;
  const FriendGraph first = world.graph();
  for (int run = 0; run < 3; ++run) {
    const FriendGraph again = world.graph();
    ASSERT_EQ(again.communities.size(), first.communities.size());
    for (size_t c = 0; c < first.communities.size(); ++c) {
      EXPECT_EQ(again.communities[c].name, first.communities[c].name);
      EXPECT_EQ(again.communities[c].colour, first.communities[c].colour);
    }
    for (size_t i = 0; i < first.nodes.size(); ++i) {
      EXPECT_EQ(again.nodes[i].community, first.nodes[i].community);
      EXPECT_EQ(again.nodes[i].betweenness, first.nodes[i].betweenness);
    }
  }
}

TEST(Communities, NoFriendsNoCommunities) {
  testing::FakePages pages;
  FakeProfile me = person("1", "Я Сам", "", "", "");
  me.friends = {"2", "3"};
  pages.add(me);
  pages.add(person("2", "Два", "", "", ""));
  pages.add(person("3", "Три", "", "", ""));
  for (const std::vector<std::string>& friends : {std::vector<std::string>{}, {"2", "3"}}) {
    pages.person("1").friends = friends;
    FineImageProducer fip(pages, "1");
    ASSERT_EQ(fip.fill_circles(), BuildOutcome::completed);
    FriendGraph graph = friend_graph(fip);
    find_communities(graph, fip);
    EXPECT_TRUE(graph.communities.empty());
    for (const GraphNode& node : graph.nodes) EXPECT_EQ(node.community, -1);
    EXPECT_TRUE(bridges(graph).empty());
  }
}

TEST(Communities, EightColoursThenGrey) {
  std::set<std::string> colours;
  for (size_t place = 0; place < 8; ++place) {
    const std::string colour = community_colour(place);
    ASSERT_EQ(colour.size(), 7u) << colour;
    EXPECT_EQ(colour[0], '#');
    EXPECT_EQ(colour.find_first_not_of("0123456789abcdef", 1), std::string::npos) << colour;
    colours.insert(colour);
  }
  EXPECT_EQ(colours.size(), 8u);
  EXPECT_FALSE(colours.contains(kOtherCommunities));
  for (const size_t place : {8, 9, 60}) EXPECT_EQ(community_colour(place), kOtherCommunities);
}

}  // namespace
}  // namespace krugovid
