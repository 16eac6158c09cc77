/*
 * Translates a graph's ties between node positions and ids, both ways, and gets its GraphML text
 * by a round trip through a temporary folder.
 */
#include "testing/graph_ties.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "testing/temp_dir.h"

namespace krugovid::testing {

std::vector<IdPair> tie_ids(const FriendGraph& graph) {
  std::vector<IdPair> out;
  out.reserve(graph.mutual_ties.size());
  for (const auto& [a, b] : graph.mutual_ties)
    out.emplace_back(graph.nodes[a].id, graph.nodes[b].id);
  return out;
}

void set_ties(FriendGraph& graph, const std::vector<IdPair>& ties) {
  // The keys are views of the ids inside graph.nodes, so the nodes must stay unchanged while this
  // map is in use.
  std::unordered_map<std::string_view, uint32_t> place;
  for (uint32_t i = 0; i < graph.nodes.size(); ++i) place.emplace(graph.nodes[i].id, i);
  const auto place_of = [&](const std::string& id) {
    const auto found = place.find(id);
    if (found == place.end()) throw std::invalid_argument("no node has the id " + id);
    return found->second;
  };
  // Cleared before the lookups: an unknown id leaves the graph with only the ties listed before
  // it, not yet ordered.
  graph.mutual_ties.clear();
  for (const auto& [a, b] : ties) graph.mutual_ties.emplace_back(place_of(a), place_of(b));
  order_ties(graph);
}

std::string graphml_text(const FriendGraph& graph) {
  TempDir dir;
  write_graph_files(graph, OutputFolder(dir.path()));
  return read_file(dir.path() / kGraphmlFile);
}

}  // namespace krugovid::testing
