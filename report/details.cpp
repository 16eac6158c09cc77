#include "report/details.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <unordered_set>

#include "pages/text.h"
#include "report/circles.h"
#include "report/communities.h"

namespace krugovid {
namespace {

// Six significant digits are plenty for an estimate, and keep the page small.
std::string json_number(double value) {
  if (!std::isfinite(value)) return "0";  // JSON has no NaN or infinity
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

template <typename Each>
void json_array(std::string& out, size_t count, Each each) {
  out += '[';
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    each(i);
  }
  out += ']';
}

}  // namespace

std::string json_string(std::string_view text) {
  // What the graph files drop is dropped; what they keep of the controls and line breaks
  // (tab, line ends, DEL, C1, the line and paragraph separators, which end a line in older
  // script parsers) becomes a space: a name is one line here, as in changes.txt.
  const std::string safe = blank_controls(xml_safe(text));
  std::string out;
  out.reserve(safe.size() + 2);
  out += '"';
  for (const char c : safe) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      // Not JSON's own escapes: these keep the text from ending the script element or
      // opening a comment in it.
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string details_element(const FriendGraph& graph, const Changes& changes,
                            const Settings& settings) {
  std::string out = "<script type=\"application/json\" id=\"";
  out += kDetailsId;
  out += "\">{\"version\":1,\n\"profile_base\":";
  out += json_string(settings.network_base + "/profile.php?id=");
  // The circles as the report draws them, for the page to read rather than to know.
  out += ",\n\"circles\":";
  json_array(out, std::size(kCircles), [&](size_t k) {
    const CircleFacts& circle = kCircles[k];
    out += "{\"circle\":" + std::to_string(circle_number(circle.kind)) +
           ",\"caption\":" + json_string(circle.caption) +
           ",\"colour\":" + json_string(circle.colour) + "}";
  });

  const std::unordered_set<std::string_view> arrived(changes.new_friend_ids.begin(),
                                                     changes.new_friend_ids.end());
  out += ",\n\"friends\":{";
  for (size_t i = 1; i < graph.nodes.size(); ++i) {
    const GraphNode& node = graph.nodes[i];
    out += i > 1 ? ",\n" : "\n";
    out += json_string(node.id);
    out += ":{\"circle\":" + std::to_string(node.circle);
    out += ",\"university\":" + json_string(node.university);
    out += ",\"faculty\":" + json_string(node.faculty);
    out += ",\"department\":" + json_string(node.department);
    out += ",\"page_read\":";
    out += json_bool(node.page_read);
    out += ",\"community\":" + std::to_string(node.community);
    out += ",\"piece\":" + std::to_string(node.piece);
    out += ",\"new\":";
    out += json_bool(changes.compared && arrived.contains(node.id));
    out += ",\"betweenness\":" + json_number(node.betweenness) + "}";
  }
  out += "},\n\"communities\":";
  json_array(out, graph.communities.size(), [&](size_t k) {
    const Community& c = graph.communities[k];
    out += "\n{\"name\":" + json_string(c.name) + ",\"size\":" + std::to_string(c.size) +
           ",\"colour\":" + json_string(c.colour) + "}";
  });
  const std::vector<std::string> top = bridges(graph);
  out += ",\n\"bridges\":";
  json_array(out, top.size(), [&](size_t k) { out += json_string(top[k]); });

  out += ",\n\"changes\":{\"first_run\":";
  out += json_bool(!changes.compared);
  out += ",\"new_friends\":";
  json_array(out, changes.new_friend_ids.size(),
             [&](size_t k) { out += json_string(changes.new_friend_ids[k]); });
  out += ",\"gone_friends\":";
  json_array(out, changes.gone_friend_ids.size(), [&](size_t k) {
    out += "{\"id\":" + json_string(changes.gone_friend_ids[k]) +
           ",\"name\":" + json_string(changes.gone_friends[k]) + "}";
  });
  out += ",\"new_ties\":" + std::to_string(changes.new_ties.size());
  out += ",\"ended_ties\":" + std::to_string(changes.ended_ties.size());
  out += "}}</script>\n";
  return out;
}

}  // namespace krugovid
