// The friend map as a graph for network tools: "friends.graphml" (GraphML) and "friends.gexf"
// (GEXF 1.2 with positions and the report's circle colours), streamed to disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/output_folder.h"
#include "map/friend_map.h"

namespace krugovid {

/// One person of the exported graph: the user (circle 0) or a friend (circles 1 to 4, as
/// report/circles.h numbers them).
struct GraphNode {
  std::string id;
  std::string name;
  int circle = 0;
  std::string university;
  std::string faculty;
  std::string department;
  std::string sex;
  std::string marital;
  int mutual_friends = 0;  // a friend's mutual ties in the graph (friend_graph)
  bool page_read = true;
  double x = 0;
  double y = 0;
  int community = -1;      // a friend's place in FriendGraph::communities; -1 for none
  int piece = -1;          // a friend's piece of that community (GraphMeasures::piece)
  double betweenness = 0;  // a friend's, from 0 to 1 (see find_communities)
};

/// A community of friends as the map shows it.
struct Community {
  std::string name;
  int size = 0;
  std::string colour;  // "#rrggbb"
};

/// A tie between two nodes, by their places in FriendGraph::nodes.
using Tie = std::pair<uint32_t, uint32_t>;

/// The user and the friends, and the ties between friends; every friend is tied to the user.
struct FriendGraph {
  std::vector<GraphNode> nodes;  // the user first, then the friends by name, then id
  /// Each tie once, the node with the smaller id first, in the order of the ids (as texts).
  /// Places, not ids: at 10,000 friends there are about 750,000 ties.
  std::vector<Tie> mutual_ties;
  /// Largest first, ties by name; empty until find_communities.
  std::vector<Community> communities = {};
};

/// Each tie as one number that compares as its pair of ids does, the smaller id first: both
/// ends' ranks, `rank[node]` being the place of the node's id among ids in text order. In the
/// order of the graph's ties.
std::vector<uint64_t> tie_keys(const FriendGraph& graph, const std::vector<uint32_t>& rank);

/// Puts the ties in the order friend_graph gives them: each pair with the node of the smaller
/// id first, sorted by the ids, each tie once.
void order_ties(FriendGraph& graph);

/// The graph of a laid-out friend map. A tie counts when either friend's list names the
/// other, and a friend's mutual_friends is the number of its ties. A friend listed under the
/// user's own id is left out (it would be the user twice).
FriendGraph friend_graph(const FineImageProducer& fip);

/// The text without what XML 1.0 cannot hold (most control characters, U+FFFE, U+FFFF,
/// bytes that are no UTF-8): "a\x01b\xffc" -> "abc". Tabs and line ends stay.
std::string xml_safe(std::string_view text);

/// The report's colour of a circle as "#rrggbb": the user's for 0 and below, the others' for 4
/// and above.
std::string_view circle_colour(int circle);

/// Writes kGraphmlFile and kGexfFile into the folder, each replaced atomically and written as
/// it is made, so that the documents never stand whole in memory.
/// Throws FileError when a file cannot be written.
void write_graph_files(const FriendGraph& graph, const OutputFolder& folder);

}  // namespace krugovid
