// The exported graph's ties by id and its GraphML as text, for tests that build graphs by hand
// or compare what was written with what is read back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "report/graph_export.h"

namespace krugovid::testing {

using IdPair = std::pair<std::string, std::string>;

/// The ties as pairs of ids, in the graph's order: {{"101", "202"}, {"101", "303"}}.
std::vector<IdPair> tie_ids(const FriendGraph& graph);

/// Sets the ties from pairs of ids of the graph's nodes, ordered as friend_graph orders them;
/// a pair given twice or both ways counts once. Throws std::invalid_argument naming an id that
/// no node has.
void set_ties(FriendGraph& graph, const std::vector<IdPair>& ties);

/// The GraphML document that write_graph_files writes for the graph.
std::string graphml_text(const FriendGraph& graph);

}  // namespace krugovid::testing
