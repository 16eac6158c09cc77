// Communities and betweenness of an undirected graph, computed with igraph's C library. The
// graph comes in as a node count and ties between node places; nothing of igraph shows here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace krugovid {

/// A failed igraph call; the message names the call and igraph's reason.
class GraphError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What measure_graph found, one entry per node.
struct GraphMeasures {
  /// The node's community, numbered 0.. in the order of each community's first node; -1 for
  /// a node without ties.
  std::vector<int> community;
  /// The node's piece of its community: the communities, by modularity, of the community's own
  /// ties (a faculty's departments, say), numbered 0.. community by community, each
  /// community's pieces in the order of their first node. A community of fewer than
  /// kFewestToSplit nodes is one piece, and so are a community's nodes without a tie inside it;
  /// -1 for a node without ties.
  std::vector<int> piece;
  /// The share of the shortest paths between other nodes that pass through the node, from 0
  /// to 1 (networkx's normalised betweenness), estimated from a sample of sources.
  std::vector<double> betweenness;
  /// How many sources the betweenness was taken from (every node with a tie: exact).
  size_t sources = 0;
};

/// Betweenness is taken from as many sources as keep its cost near this many tie visits.
inline constexpr size_t kBetweennessBudget = 1'500'000;
/// A community smaller than this is not split into pieces.
inline constexpr size_t kFewestToSplit = 8;
/// Never fewer sources than this (all of them, in a smaller graph).
inline constexpr size_t kFewestSources = 16;

/// The communities by modularity (Leiden, a fixed seed: the same graph always gives the same
/// communities), each community's pieces the same way, and the betweenness estimated from a fixed
/// sample of sources, as many as `budget` tie visits allow (never fewer than kFewestSources). A tie
/// is a pair of node places below `nodes`, given once. Throws std::invalid_argument on a place out
/// of range or a tie of a node to itself, GraphError when igraph fails. Calls from several threads
/// take turns.
///
///   measure_graph(5, {{0, 1}, {1, 2}, {0, 2}, {3, 4}})
///     community {0, 0, 0, 1, 1}, piece {0, 0, 0, 1, 1}, betweenness {0, 0, 0, 0, 0}
GraphMeasures measure_graph(size_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& ties,
                            size_t budget = kBetweennessBudget);

}  // namespace krugovid
