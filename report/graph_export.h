// The friend map as a graph for network tools: "friends.graphml" (GraphML) and "friends.gexf"
// (GEXF 1.2 with positions and the report's circle colours), written with libxml2.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "map/friend_map.h"

namespace krugovid {

inline constexpr const char* kGraphmlFile = "friends.graphml";
inline constexpr const char* kGexfFile = "friends.gexf";

/// One person of the exported graph: the user (circle 0) or a friend (circles 1 to 4:
/// department, faculty, university, everyone else).
struct GraphNode {
  std::string id;
  std::string name;
  int circle = 0;
  std::string university;
  std::string faculty;
  std::string department;
  std::string sex;
  std::string marital;
  int mutual_friends = 0;
  bool page_read = true;
  double x = 0;
  double y = 0;
};

/// The user and the friends, and the ties between friends; every friend is tied to the user.
struct FriendGraph {
  std::vector<GraphNode> nodes;  // the user first, then the friends by name, then id
  /// Each tie once, as (smaller id, larger id), sorted.
  std::vector<std::pair<std::string, std::string>> mutual_ties;
};

/// The graph of a laid-out friend map. A tie counts when either friend's list names the
/// other. A friend listed under the user's own id is left out (it would be the user twice).
FriendGraph friend_graph(const FineImageProducer& fip);

/// The text without what XML 1.0 cannot hold (most control characters, U+FFFE, U+FFFF,
/// bytes that are no UTF-8): "a\x01b\xffc" -> "abc". Tabs and line ends stay.
std::string xml_safe(std::string_view text);

/// The report's colour of a circle as "#rrggbb" (the user's, for circle 0).
std::string_view circle_colour(int circle);

/// The GraphML document of the graph. Throws std::runtime_error when libxml2 fails.
std::string graphml_text(const FriendGraph& graph);

/// The GEXF 1.2 document of the graph. Throws std::runtime_error when libxml2 fails.
std::string gexf_text(const FriendGraph& graph);

/// Writes kGraphmlFile and kGexfFile into the folder, each replaced atomically.
/// Throws FileError when a file cannot be written.
void write_graph_files(const FriendGraph& graph, const std::filesystem::path& folder);

}  // namespace krugovid
