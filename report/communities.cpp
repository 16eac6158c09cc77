#include "report/communities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "map/graph_measures.h"

namespace krugovid {
namespace {

// The key that more than half of `total` members share, if one does; of several (a person
// has many interests), the most shared, then the first key.
template <typename Key>
std::optional<Key> majority(const std::map<Key, int>& counts, size_t total) {
  std::optional<Key> best;
  int most = 0;
  for (const auto& [key, count] : counts) {
    if (2 * static_cast<size_t>(count) > total && count > most) {
      best = key;
      most = count;
    }
  }
  return best;
}

// What more than half of the members whose page was read share, as the community's name;
// "окружение" + the best tied member when nothing is shared. `inner` counts each node's ties
// inside its community.
std::string shared_name(const FriendGraph& graph, const std::vector<uint32_t>& members,
                        const FineImageProducer& fip, const std::vector<int>& inner) {
  using Department = std::tuple<std::string_view, std::string_view, std::string_view>;
  using Faculty = std::pair<std::string_view, std::string_view>;
  std::map<Department, int> departments;
  std::map<Faculty, int> faculties;
  std::map<std::string_view, int> universities;
  std::map<std::string_view, int> groups;  // by the site's id
  std::map<std::string_view, std::string_view> group_names;
  std::map<std::string_view, int> interests;
  size_t read = 0;
  for (const uint32_t place : members) {
    const GraphNode& node = graph.nodes[place];
    if (!node.page_read) continue;
    ++read;
    if (!node.department.empty()) ++departments[{node.university, node.faculty, node.department}];
    if (!node.faculty.empty()) ++faculties[{node.university, node.faculty}];
    if (!node.university.empty()) ++universities[node.university];
    const PersonData& person = *fip.my_friends.at(node.id);
    for (const auto& [id, group] : person.groups) {
      ++groups[id];
      group_names.try_emplace(id, group->name);
    }
    for (const auto& [name, unused] : person.interests) ++interests[name];
  }
  if (const auto d = majority(departments, read)) return std::string(std::get<2>(*d));
  if (const auto f = majority(faculties, read))
    return std::string(f->second) + (f->first.empty() ? "" : ", " + std::string(f->first));
  if (const auto u = majority(universities, read)) return std::string(*u);
  if (const auto g = majority(groups, read))
    return "группа «" + std::string(group_names.at(*g)) + "»";
  if (const auto i = majority(interests, read)) return "интерес «" + std::string(*i) + "»";
  const uint32_t best =
      *std::min_element(members.begin(), members.end(), [&](uint32_t a, uint32_t b) {
        if (inner[a] != inner[b]) return inner[a] > inner[b];
        return id_before(graph.nodes[a].id, graph.nodes[b].id);
      });
  return "окружение " + graph.nodes[best].name;
}

}  // namespace

std::string community_colour(size_t place) {
  // Distinct on white and from one another; no greys, which stand for "no community".
  static constexpr const char* kPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                             "#8c564b", "#e377c2", "#bcbd22", "#17becf", "#393b79",
                                             "#637939", "#8c6d31", "#843c39", "#7b4173", "#e6550d",
                                             "#31a354", "#756bb1", "#3182bd", "#a55194", "#6b6ecf"};
  constexpr size_t kCount = std::size(kPalette);
  if (place < kCount) return kPalette[place];
  // Further hues 137.5° apart (the golden angle), so that neighbours in the list differ.
  const double hue = std::fmod(static_cast<double>(place - kCount) * 137.50776405, 360.0);
  const double saturation = 0.6, lightness = 0.45;
  const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
  const double second = chroma * (1 - std::abs(std::fmod(hue / 60, 2) - 1));
  const double rgb[6][3] = {{chroma, second, 0}, {second, chroma, 0}, {0, chroma, second},
                            {0, second, chroma}, {second, 0, chroma}, {chroma, 0, second}};
  const double* c = rgb[static_cast<int>(hue / 60) % 6];
  const double base = lightness - chroma / 2;
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x",
                static_cast<int>(std::lround((c[0] + base) * 255)),
                static_cast<int>(std::lround((c[1] + base) * 255)),
                static_cast<int>(std::lround((c[2] + base) * 255)));
  return text;
}

void find_communities(FriendGraph& graph, const FineImageProducer& fip) {
  graph.communities.clear();
  if (graph.nodes.size() < 2) return;
  // The measures see the friends alone, at their places less one: the user, tied to everyone,
  // would stand in every path and every community.
  std::vector<std::pair<uint32_t, uint32_t>> ties;
  ties.reserve(graph.mutual_ties.size());
  for (const auto& [a, b] : graph.mutual_ties) ties.emplace_back(a - 1, b - 1);
  const GraphMeasures measures = measure_graph(graph.nodes.size() - 1, ties);

  std::vector<std::vector<uint32_t>> members;
  for (uint32_t place = 1; place < graph.nodes.size(); ++place) {
    GraphNode& node = graph.nodes[place];
    node.betweenness = measures.betweenness[place - 1];
    node.community = measures.community[place - 1];
    node.piece = measures.piece[place - 1];
    if (node.community < 0) continue;
    if (static_cast<size_t>(node.community) >= members.size()) members.resize(node.community + 1);
    members[node.community].push_back(place);
  }
  std::vector<int> inner(graph.nodes.size(), 0);
  for (const auto& [a, b] : graph.mutual_ties) {
    if (graph.nodes[a].community != graph.nodes[b].community) continue;
    ++inner[a];
    ++inner[b];
  }

  // Named largest first, so that a larger community keeps a name two would share; equal sizes
  // by their first member's id, which the pages fix.
  std::vector<size_t> naming(members.size());
  std::vector<std::string_view> first_id(members.size());
  for (size_t c = 0; c < members.size(); ++c) {
    naming[c] = c;
    for (const uint32_t place : members[c]) {
      const std::string_view id = graph.nodes[place].id;
      if (first_id[c].empty() || id_before(id, first_id[c])) first_id[c] = id;
    }
  }
  std::sort(naming.begin(), naming.end(), [&](size_t a, size_t b) {
    if (members[a].size() != members[b].size()) return members[a].size() > members[b].size();
    return id_before(first_id[a], first_id[b]);
  });
  std::vector<Community> found(members.size());
  std::set<std::string> taken;
  for (const size_t c : naming) {
    const std::string name = shared_name(graph, members[c], fip, inner);
    std::string unique = name;
    for (int n = 2; taken.contains(unique); ++n) unique = name + " (" + std::to_string(n) + ")";
    taken.insert(unique);
    found[c].name = std::move(unique);
    found[c].size = static_cast<int>(members[c].size());
  }

  std::vector<size_t> order(found.size());
  for (size_t c = 0; c < order.size(); ++c) order[c] = c;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (found[a].size != found[b].size) return found[a].size > found[b].size;
    return found[a].name < found[b].name;
  });
  std::vector<int> place_of(found.size());
  for (size_t k = 0; k < order.size(); ++k) {
    place_of[order[k]] = static_cast<int>(k);
    found[order[k]].colour = community_colour(k);
    graph.communities.push_back(std::move(found[order[k]]));
  }
  for (GraphNode& node : graph.nodes)
    if (node.community >= 0) node.community = place_of[node.community];
}

std::vector<std::string> bridges(const FriendGraph& graph, size_t count) {
  std::vector<const GraphNode*> candidates;
  for (size_t i = 1; i < graph.nodes.size(); ++i)
    if (graph.nodes[i].betweenness > 0) candidates.push_back(&graph.nodes[i]);
  const auto first = [](const GraphNode* a, const GraphNode* b) {
    if (a->betweenness != b->betweenness) return a->betweenness > b->betweenness;
    return id_before(a->id, b->id);
  };
  const size_t n = std::min(count, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + n, candidates.end(), first);
  std::vector<std::string> ids;
  for (size_t i = 0; i < n; ++i) ids.push_back(candidates[i]->id);
  return ids;
}

}  // namespace krugovid
