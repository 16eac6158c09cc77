#include "report/communities.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "map/graph_measures.h"

namespace krugovid {
namespace {

// What a community's members share, for its name: `first` is what more than half of the
// members whose page was read share, by the naming rules' order (empty when nothing is);
// `qualifiers` are the further traits that tell it from a community of the same first name,
// in the order they are tried: the site's communities and the interests more than half share,
// the most shared first, then the faculty that more than half of the rest (those without the
// first trait) share. `by_ties` holds the members by their ties inside, most first.
struct Traits {
  std::string first;
  std::vector<std::string> qualifiers;
  std::vector<uint32_t> by_ties;
};

// Every key that more than half of `total` share, the most shared first, then by key.
template <typename Key>
std::vector<Key> majorities(const std::map<Key, int>& counts, size_t total) {
  std::vector<std::pair<int, Key>> found;
  for (const auto& [key, count] : counts)
    if (2 * static_cast<size_t>(count) > total) found.emplace_back(count, key);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Key> keys;
  for (auto& [count, key] : found) keys.push_back(std::move(key));
  return keys;
}

std::string faculty_name(std::string_view faculty, std::string_view university) {
  return std::string(faculty) + (university.empty() ? "" : ", " + std::string(university));
}

// `inner` counts each node's ties inside its community.
Traits traits_of(const FriendGraph& graph, const std::vector<uint32_t>& members,
                 const FineImageProducer& fip, const std::vector<int>& inner) {
  using Department = std::tuple<std::string_view, std::string_view, std::string_view>;
  using Faculty = std::pair<std::string_view, std::string_view>;
  std::map<Department, int> departments;
  std::map<Faculty, int> faculties;
  std::map<std::string_view, int> universities;
  std::map<std::string_view, int> groups;  // by the site's id
  std::map<std::string_view, std::string_view> group_names;
  std::map<std::string_view, int> interests;
  std::vector<const GraphNode*> read;
  for (const uint32_t place : members) {
    const GraphNode& node = graph.nodes[place];
    if (!node.page_read) continue;
    read.push_back(&node);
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
  Traits traits;
  const auto shared_groups = majorities(groups, read.size());
  const auto shared_interests = majorities(interests, read.size());
  // Who shares the first trait; the others are the minority whose faculty may tell it apart.
  std::function<bool(const GraphNode&)> has_first = [](const GraphNode&) { return true; };
  if (const auto d = majorities(departments, read.size()); !d.empty()) {
    traits.first = std::string(std::get<2>(d[0]));
    has_first = [d = d[0]](const GraphNode& n) {
      return Department{n.university, n.faculty, n.department} == d;
    };
  } else if (const auto f = majorities(faculties, read.size()); !f.empty()) {
    traits.first = faculty_name(f[0].second, f[0].first);
    has_first = [f = f[0]](const GraphNode& n) { return Faculty{n.university, n.faculty} == f; };
  } else if (const auto u = majorities(universities, read.size()); !u.empty()) {
    traits.first = std::string(u[0]);
    has_first = [u = u[0]](const GraphNode& n) { return n.university == u; };
  } else if (!shared_groups.empty()) {
    traits.first = "группа «" + std::string(group_names.at(shared_groups[0])) + "»";
  } else if (!shared_interests.empty()) {
    traits.first = "интерес «" + std::string(shared_interests[0]) + "»";
  }
  for (const std::string_view g : shared_groups) {
    std::string name = "группа «" + std::string(group_names.at(g)) + "»";
    if (name != traits.first) traits.qualifiers.push_back(std::move(name));
  }
  for (const std::string_view i : shared_interests) {
    std::string name = "интерес «" + std::string(i) + "»";
    if (name != traits.first) traits.qualifiers.push_back(std::move(name));
  }
  std::map<Faculty, int> minority;
  size_t rest = 0;
  for (const GraphNode* node : read) {
    if (has_first(*node)) continue;
    ++rest;
    if (!node->faculty.empty()) ++minority[{node->university, node->faculty}];
  }
  if (const auto f = majorities(minority, rest); !f.empty())
    traits.qualifiers.push_back("и " + faculty_name(f[0].second, f[0].first));
  traits.by_ties = members;
  std::sort(traits.by_ties.begin(), traits.by_ties.end(), [&](uint32_t a, uint32_t b) {
    if (inner[a] != inner[b]) return inner[a] > inner[b];
    return id_before(graph.nodes[a].id, graph.nodes[b].id);
  });
  return traits;
}

// "окружение: " + the best tied member whose name no other community has taken.
std::string surroundings(const FriendGraph& graph, const Traits& traits,
                         const std::set<std::string>& taken) {
  for (const uint32_t place : traits.by_ties) {
    std::string name = "окружение: " + graph.nodes[place].name;
    if (!taken.contains(name)) return name;
  }
  return "окружение: " + graph.nodes[traits.by_ties.front()].name;
}

// Names for communities whose first trait is the same (`clash`, by their traits): each by the
// first of its qualifiers that no other of them has among its own, else by its best tied
// member; "Кафедра высшей алгебры · интерес «музыка»".
std::vector<std::string> told_apart(const FriendGraph& graph,
                                    const std::vector<const Traits*>& clash) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const Traits* own : clash) {
    std::string qualifier;
    for (const std::string& q : own->qualifiers) {
      const bool shared = std::any_of(clash.begin(), clash.end(), [&](const Traits* other) {
        return other != own && std::find(other->qualifiers.begin(), other->qualifiers.end(), q) !=
                                   other->qualifiers.end();
      });
      if (!shared && !taken.contains(own->first + " · " + q)) {
        qualifier = q;
        break;
      }
    }
    std::string name =
        own->first + " · " + (qualifier.empty() ? surroundings(graph, *own, taken) : qualifier);
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

std::string community_colour(size_t place) {
  // Told apart pairwise by CIEDE2000 of at least 12, for normal vision and for a deuteranope
  // alike, and from the lines' blue and from the grey: the largest communities get them.
  static constexpr const char* kPalette[] = {"#2880d8", "#f88010", "#18a028", "#b80818",
                                             "#8080a8", "#805850", "#f890c0", "#38c0d0"};
  return place < std::size(kPalette) ? kPalette[place] : kOtherCommunities;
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

  // Communities that would share a name are told apart by what else their members share.
  // Named largest first, equal sizes by their first member's id, which the pages fix.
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
  std::vector<Traits> traits(members.size());
  std::map<std::string, std::vector<size_t>> by_first;
  for (const size_t c : naming) {
    traits[c] = traits_of(graph, members[c], fip, inner);
    if (!traits[c].first.empty()) by_first[traits[c].first].push_back(c);
  }
  std::vector<Community> found(members.size());
  for (const auto& [first, clash] : by_first) {
    if (clash.size() == 1) {
      found[clash[0]].name = first;
      continue;
    }
    std::vector<const Traits*> clashing;
    for (const size_t c : clash) clashing.push_back(&traits[c]);
    const std::vector<std::string> names = told_apart(graph, clashing);
    for (size_t k = 0; k < clash.size(); ++k) found[clash[k]].name = names[k];
  }
  // The rest by their best tied member. A name still taken (namesakes) gets the next member,
  // and a number only when every member's name is taken.
  std::set<std::string> taken;
  for (const size_t c : naming) {
    if (found[c].name.empty()) found[c].name = surroundings(graph, traits[c], taken);
    const std::string name = found[c].name;
    for (int n = 2; taken.contains(found[c].name); ++n)
      found[c].name = name + " (" + std::to_string(n) + ")";
    taken.insert(found[c].name);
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
