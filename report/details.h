// The map's details for the local report page: one JSON element after the report body, with
// what the body leaves out (places of study, unread pages, communities, bridges, changes).
// Only "result.html" carries it; the body, "tmp" and the uploads stay as they were.
#pragma once

#include <string>
#include <string_view>

#include "access/settings.h"
#include "report/changes.h"
#include "report/graph_export.h"

namespace krugovid {

/// The element's id, which the header page looks for.
inline constexpr std::string_view kDetailsId = "krugovid-details";

/// The text as a JSON string, quotes included, safe inside a script element: "<", ">", "&"
/// as \u escapes, so that no "</" or "<!--" can appear; what XML could not hold dropped as in
/// the graph files (xml_safe), and the control characters and line or paragraph separators
/// left written as spaces (blank_controls). "a</b>" -> "\"a\u003c/b\u003e\"".
std::string json_string(std::string_view text);

/// `<script type="application/json" id="krugovid-details">` + the JSON object + `</script>`
/// and a line feed: the version, the profile link base, the four circles (number, caption,
/// colour), every friend of the graph (circle, places of study, page_read, community, its piece,
/// new, betweenness), the graph's communities, the bridges and the changes since the previous
/// run.
std::string details_element(const FriendGraph& graph, const Changes& changes,
                            const Settings& settings);

}  // namespace krugovid
