// krugovid-community-quality: how well the map's communities and their names fit the demo
// network, whose generator knows each person's close group (a year's class of a department).
// For each friend count it builds the demo account's friend map in process (the site's pages
// read by krugovid's readers), finds and names the communities as a run does, and prints
//   - the normalised mutual information between the communities found and the generator's
//     groups (2 I / (H1 + H2); a friend in no community counts as a group of one);
//   - the share of the communities of 20 or more members whose name matches what more than
//     half of their members truly share, by the naming rules applied to the generator's own
//     data, hidden pages included (a number after the name, " (2)", is not counted);
//   - the CPU time of the graph step (median of five);
//   - where the bridges the map lists stand by the exact betweenness, which takes every friend
//     as a source (too slow for a run at this size).
//
// usage: krugovid-community-quality [--friends N]... [--friends-per-person M] [--seed S]
//        (default: --friends 1000 --friends 2000 --friends-per-person 150 --seed 1, the
//        networks of make demo FRIENDS=N)
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "demo/quality/world_pages.h"
#include "demo/site/world.h"
#include "map/graph_measures.h"
#include "pages/text.h"
#include "report/communities.h"
#include "report/graph_export.h"

namespace krugovid::demo {
namespace {

constexpr size_t kLarge = 20;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double entropy(const std::map<long, double>& counts, double total) {
  double h = 0;
  for (const auto& [unused, n] : counts) h -= n / total * std::log(n / total);
  return h;
}

// 2 I(A; B) / (H(A) + H(B)) over paired labels; 1 when both labelings are one group.
double normalised_mutual_information(const std::vector<long>& a, const std::vector<long>& b) {
  std::map<long, double> count_a, count_b;
  std::map<std::pair<long, long>, double> joint;
  for (size_t i = 0; i < a.size(); ++i) {
    ++count_a[a[i]];
    ++count_b[b[i]];
    ++joint[{a[i], b[i]}];
  }
  const auto total = static_cast<double>(a.size());
  double mutual = 0;
  for (const auto& [pair, n] : joint)
    mutual += n / total * std::log(n * total / (count_a[pair.first] * count_b[pair.second]));
  const double h = entropy(count_a, total) + entropy(count_b, total);
  return h == 0 ? 1.0 : 2 * mutual / h;
}

template <typename Key>
const Key* most_of(const std::map<Key, int>& counts, size_t members) {
  const Key* best = nullptr;
  int most = 0;
  for (const auto& [key, n] : counts) {
    if (2 * static_cast<size_t>(n) > members && n > most) {
      best = &key;
      most = n;
    }
  }
  return best;
}

// What more than half of the people truly share, named as the map names it; "окружение" when
// nothing is.
std::string truly_shared(const SiteWorld& world, const std::vector<const SitePerson*>& people) {
  std::map<std::tuple<int, int, int>, int> departments;
  std::map<std::pair<int, int>, int> faculties;
  std::map<int, int> universities, clubs;
  std::map<std::string, int> interests;
  for (const SitePerson* p : people) {
    if (p->university >= 0) {
      ++departments[{p->university, p->faculty, p->department}];
      ++faculties[{p->university, p->faculty}];
      ++universities[p->university];
    }
    for (const int club : p->clubs) ++clubs[club];
    std::vector<std::string> own;
    for (const std::string& interest : p->interests) own.push_back(text_trim(to_lower(interest)));
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (const std::string& interest : own) ++interests[interest];
  }
  const size_t n = people.size();
  if (const auto* d = most_of(departments, n)) {
    const auto [u, f, k] = *d;
    return world.universities[u].faculties[f].departments[k].name;
  }
  if (const auto* f = most_of(faculties, n))
    return world.universities[f->first].faculties[f->second].name + ", " +
           world.universities[f->first].name;
  if (const auto* u = most_of(universities, n)) return world.universities[*u].name;
  if (const auto* c = most_of(clubs, n)) return "группа «" + world.clubs[*c].name + "»";
  if (const auto* i = most_of(interests, n)) return "интерес «" + *i + "»";
  return "окружение";
}

// The name without what tells it from a community of the same first name, or without the
// member it is named after: "МГУ · интерес «кино»" -> "МГУ", "окружение: Анна Петрова" ->
// "окружение".
std::string base_name(const std::string& name) {
  if (name.starts_with("окружение: ")) return "окружение";
  return name.substr(0, name.find(" · "));
}

int measure(int friends, int per_person, std::uint64_t seed) {
  const SiteWorld world = make_world({400, seed, friends, per_person});
  WorldPages pages(world);
  FineImageProducer fip(pages, world.people[0].id);
  if (fip.fill_circles() != BuildOutcome::completed) return 1;
  fip.calc_positions();
  const FriendGraph plain = friend_graph(fip);
  FriendGraph graph;
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) {
    graph = plain;
    const double start = cpu_seconds();
    find_communities(graph, fip);
    times.push_back(cpu_seconds() - start);
  }
  std::sort(times.begin(), times.end());
  std::vector<long> found, truth;
  std::vector<std::vector<const SitePerson*>> members(graph.communities.size());
  for (size_t i = 1; i < graph.nodes.size(); ++i) {
    const GraphNode& node = graph.nodes[i];
    const SitePerson* person = world.find(node.id);
    found.push_back(node.community >= 0 ? node.community : -static_cast<long>(i) - 1);
    truth.push_back(person->community);
    if (node.community >= 0) members[node.community].push_back(person);
  }

  size_t large = 0, matching = 0;
  std::vector<std::string> misses;
  for (size_t c = 0; c < members.size(); ++c) {
    if (members[c].size() < kLarge) continue;
    ++large;
    const std::string expected = truly_shared(world, members[c]);
    if (base_name(graph.communities[c].name) == expected)
      ++matching;
    else
      misses.push_back(graph.communities[c].name + " (" + std::to_string(members[c].size()) +
                       "): truly " + expected);
  }
  // The bridges listed against the exact betweenness (every friend a source).
  std::vector<std::pair<uint32_t, uint32_t>> ties;
  for (const auto& [a, b] : graph.mutual_ties) ties.emplace_back(a - 1, b - 1);
  const GraphMeasures exact = measure_graph(graph.nodes.size() - 1, ties, SIZE_MAX);
  const GraphMeasures sampled = measure_graph(graph.nodes.size() - 1, ties);
  std::vector<size_t> by_exact(exact.betweenness.size());
  for (size_t i = 0; i < by_exact.size(); ++i) by_exact[i] = i;
  std::sort(by_exact.begin(), by_exact.end(),
            [&](size_t a, size_t b) { return exact.betweenness[a] > exact.betweenness[b]; });
  std::vector<size_t> rank(by_exact.size());
  for (size_t r = 0; r < by_exact.size(); ++r) rank[by_exact[r]] = r;
  std::map<std::string, size_t> place;
  for (size_t i = 1; i < graph.nodes.size(); ++i) place[graph.nodes[i].id] = i - 1;
  std::string ranks;
  size_t in_ten = 0, in_thirty = 0;
  for (const std::string& id : bridges(graph)) {
    const size_t r = rank[place.at(id)];
    in_ten += r < 10;
    in_thirty += r < 30;
    ranks += (ranks.empty() ? "" : " ") + std::to_string(r + 1);
  }
  std::printf(
      "%d friends (about %d friends each, seed %llu): %zu mutual ties, %zu communities\n"
      "  NMI with the generator's groups: %.3f\n"
      "  names: %zu of %zu communities of %zu or more members match what most members truly "
      "share (%.0f%%)\n"
      "  graph step: %.1f ms CPU (median of 5)\n"
      "  bridges from %zu sources: %zu of the 10 are in the exact top 10, %zu in the top 30 "
      "(exact ranks %s; the exact 1st, 10th and 30th: %.5f, %.5f, %.5f)\n",
      friends, per_person, static_cast<unsigned long long>(seed), graph.mutual_ties.size(),
      graph.communities.size(), normalised_mutual_information(found, truth), matching, large,
      kLarge,
      large == 0 ? 100.0 : 100.0 * static_cast<double>(matching) / static_cast<double>(large),
      times[times.size() / 2] * 1000, sampled.sources, in_ten, in_thirty, ranks.c_str(),
      exact.betweenness[by_exact[0]], exact.betweenness[by_exact[9]],
      exact.betweenness[by_exact[29]]);
  for (const std::string& miss : misses) std::printf("  differs: %s\n", miss.c_str());
  return 0;
}

}  // namespace
}  // namespace krugovid::demo

int main(int argc, char** argv) {
  std::vector<int> friends;
  int per_person = 150;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc ||
        (option != "--friends" && option != "--friends-per-person" && option != "--seed")) {
      std::cerr << "usage: krugovid-community-quality [--friends N]... [--friends-per-person M] "
                   "[--seed S]\n";
      return 2;
    }
    const long value = std::strtol(argv[++i], nullptr, 10);
    if (value <= 0) {
      std::cerr << "krugovid-community-quality: " << option << " wants a positive number\n";
      return 2;
    }
    if (option == "--friends") friends.push_back(static_cast<int>(value));
    if (option == "--friends-per-person") per_person = static_cast<int>(value);
    if (option == "--seed") seed = static_cast<std::uint64_t>(value);
  }
  if (friends.empty()) friends = {1000, 2000};
  try {
    for (const int n : friends)
      if (krugovid::demo::measure(n, per_person, seed) != 0) return 1;
  } catch (const std::exception& e) {
    std::cerr << "krugovid-community-quality: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
