// The friend map's communities: found in the mutual-friend graph, named by what most of their
// members share, with each friend's betweenness. Runs once per run, after the layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "map/friend_map.h"
#include "report/graph_export.h"

namespace krugovid {

/// Finds the communities among the graph's friends (modularity, seeded: the same pages give
/// the same communities) and each friend's betweenness, then names each community by the
/// first of these that more than half of its members whose page was read share:
///   1. the department: "Кафедра высшей алгебры";
///   2. the faculty with the university: "Механико-математический, МГУ";
///   3. the university: "МГУ";
///   4. a community of the site: "группа «Программисты»";
///   5. an interest: "интерес «музыка»";
///   6. otherwise "окружение: " + the name of the member with the most ties inside it.
/// Communities that would share a name are told apart by the next trait that more than half of
/// one's members share and none of the others: a site community, an interest, the faculty of
/// those without the first trait ("АСВК · интерес «шахматы»", "АСВК · и Физфак, МГУ"), else
/// by the best tied member ("АСВК · окружение: Анна Петрова"). Sets graph.communities
/// (largest first, ties by name, each with its colour) and every friend node's community and
/// betweenness. A friend without ties is in no community. The groups and interests come from
/// fip's records of the friends. Throws GraphError when igraph fails.
void find_communities(FriendGraph& graph, const FineImageProducer& fip);

/// The grey of the communities past the palette (and of friends in none).
inline constexpr const char* kOtherCommunities = "#8f8f8f";

/// The colour of the community at this place of the list: eight that anyone tells apart, then
/// kOtherCommunities. "#rrggbb".
std::string community_colour(size_t place);

/// The friends with the highest betweenness above 0, at most `count`, ties by id_before.
std::vector<std::string> bridges(const FriendGraph& graph, size_t count = 10);

}  // namespace krugovid
