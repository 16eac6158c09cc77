#include "report/changes.h"

#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>
#include <tuple>
#include <unordered_map>

namespace krugovid {
namespace {

// libxml2 takes its texts as unsigned bytes.
const xmlChar* xml_text(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

constexpr std::string_view kGraphmlNamespace = "http://graphml.graphdrawing.org/xmlns";
// Far above any export of ours (about 1 KB per friend and 100 bytes per tie).
constexpr std::uintmax_t kLargestPrevious = 256u << 20;

// Why a previous file is not compared; thrown inside the reader only.
struct NotComparable {
  std::string note;
};

NotComparable foreign(const std::string& why) {
  return {"Сравнения нет: прошлый файл friends.graphml не из krugovid или не этой страницы (" +
          why + ")."};
}

class XmlReader {
 public:
  XmlReader(const std::string& bytes, const std::string& name)
      : reader_(xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(),
                                   nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING)) {
    if (reader_ == nullptr) throw NotComparable{unreadable("libxml2 cannot open it")};
    // The reason goes into the note, not onto the terminal.
    xmlTextReaderSetStructuredErrorHandler(
        reader_,
        [](void* self, xmlErrorPtr error) {
          auto& reason = static_cast<XmlReader*>(self)->reason_;
          if (reason.empty() && error != nullptr && error->message != nullptr) {
            reason = error->message;
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
              reason.pop_back();
            reason += ", line " + std::to_string(error->line);
          }
        },
        this);
  }
  ~XmlReader() { xmlFreeTextReader(reader_); }
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  static std::string unreadable(const std::string& why) {
    return "Сравнения нет: прошлый файл friends.graphml не читается (" + why + ").";
  }

  /// Moves to the next node; false at the end. Throws NotComparable on a broken document.
  bool next() {
    const int result = xmlTextReaderRead(reader_);
    if (result < 0) throw NotComparable{unreadable(reason_.empty() ? "no XML" : reason_)};
    return result == 1;
  }

  int type() const { return xmlTextReaderNodeType(reader_); }
  bool element(std::string_view local_name) const {
    return type() == XML_READER_TYPE_ELEMENT &&
           text(xmlTextReaderConstLocalName(reader_)) == local_name &&
           text(xmlTextReaderConstNamespaceUri(reader_)) == kGraphmlNamespace;
  }
  bool empty_element() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
  int depth() const { return xmlTextReaderDepth(reader_); }

  std::optional<std::string> attribute(const char* name) const {
    xmlChar* value = xmlTextReaderGetAttribute(reader_, xml_text(name));
    if (value == nullptr) return std::nullopt;
    std::string out = text(value);
    xmlFree(value);
    return out;
  }

  /// The text inside the current element, which is left behind.
  std::string element_text() {
    if (empty_element()) return "";
    const int inside = depth() + 1;
    std::string out;
    while (next()) {
      if (depth() < inside) break;  // the element's end
      const int t = type();
      if (t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
          t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || t == XML_READER_TYPE_WHITESPACE)
        out += text(xmlTextReaderConstValue(reader_));
    }
    return out;
  }

 private:
  static std::string text(const xmlChar* value) {
    return value == nullptr ? "" : reinterpret_cast<const char*>(value);
  }

  xmlTextReaderPtr reader_;
  std::string reason_;
};

std::optional<int> whole_number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

FriendGraph read_graph(XmlReader& in, const std::string& user_id) {
  bool root = false;
  while (!root && in.next()) root = in.type() == XML_READER_TYPE_ELEMENT;
  if (!root) throw foreign("в нём нет элементов");
  if (!in.element("graphml")) throw foreign("это не GraphML");

  std::unordered_map<std::string, std::string> key_names;  // key id -> attr.name
  // Each id's place in `nodes`; an edge may name a node before the node comes.
  std::vector<GraphNode> nodes;
  std::vector<bool> defined;
  std::unordered_map<std::string, uint32_t> place;
  const auto place_of = [&](const std::string& id) {
    const auto [found, fresh] = place.try_emplace(id, static_cast<uint32_t>(nodes.size()));
    if (fresh) {
      nodes.emplace_back().id = id;
      defined.push_back(false);
    }
    return found->second;
  };
  std::vector<Tie> ties;
  while (in.next()) {
    if (in.element("key")) {
      key_names[in.attribute("id").value_or("")] = in.attribute("attr.name").value_or("");
    } else if (in.element("node")) {
      const std::optional<std::string> id = in.attribute("id");
      if (!id) throw foreign("узел без id");
      GraphNode node;
      node.id = *id;
      std::optional<int> circle;
      if (!in.empty_element()) {
        const int inside = in.depth() + 1;
        while (in.next() && in.depth() >= inside) {
          if (!in.element("data")) continue;
          const std::string key = key_names[in.attribute("key").value_or("")];
          const std::string value = in.element_text();
          if (key == "name") node.name = value;
          if (key == "circle") circle = whole_number(value);
        }
      }
      if (!circle || *circle < 0 || *circle > 4) throw foreign("узел " + node.id + " без круга");
      node.circle = *circle;
      const uint32_t at = place_of(node.id);
      if (defined[at]) throw foreign("узел " + node.id + " дважды");
      nodes[at] = std::move(node);
      defined[at] = true;
    } else if (in.element("edge")) {
      const std::string source = in.attribute("source").value_or("");
      const std::string target = in.attribute("target").value_or("");
      std::string kind;
      if (!in.empty_element()) {
        const int inside = in.depth() + 1;
        while (in.next() && in.depth() >= inside)
          if (in.element("data") && key_names[in.attribute("key").value_or("")] == "kind")
            kind = in.element_text();
      }
      if (kind == "mutual") ties.emplace_back(place_of(source), place_of(target));
    }
  }
  for (size_t i = 0; i < nodes.size(); ++i)
    if (!defined[i]) throw foreign("ребро к узлу " + nodes[i].id + ", которого нет");

  const auto user = std::find_if(nodes.begin(), nodes.end(),
                                 [](const GraphNode& node) { return node.circle == 0; });
  if (user == nodes.end()) throw foreign("нет узла пользователя");
  if (user->id != user_id) throw foreign("другой пользователь, id " + user->id);
  // The user first, as friend_graph has it; the places in the ties move with the nodes.
  const auto user_at = static_cast<uint32_t>(user - nodes.begin());
  std::rotate(nodes.begin(), user, user + 1);
  for (auto& [a, b] : ties) {
    a = a == user_at ? 0 : a < user_at ? a + 1 : a;
    b = b == user_at ? 0 : b < user_at ? b + 1 : b;
  }
  FriendGraph graph;
  graph.nodes = std::move(nodes);
  graph.mutual_ties = std::move(ties);
  order_ties(graph);
  return graph;
}

// Names by id of a graph's friends.
std::map<std::string, const GraphNode*> friends_by_id(const FriendGraph& graph) {
  std::map<std::string, const GraphNode*> out;
  for (size_t i = 1; i < graph.nodes.size(); ++i) out[graph.nodes[i].id] = &graph.nodes[i];
  return out;
}

using NamedTie = std::pair<std::string, std::string>;

// Each tie of a graph as one number that compares as its pair of ids does, in the order of
// the graph's ties: both ids' numbers among `ids` (all ids in text order), smaller first.
std::vector<uint64_t> tie_keys(const FriendGraph& graph, const std::vector<std::string_view>& ids) {
  std::vector<uint64_t> number(graph.nodes.size());
  for (size_t i = 0; i < graph.nodes.size(); ++i)
    number[i] = static_cast<uint64_t>(std::lower_bound(ids.begin(), ids.end(), graph.nodes[i].id) -
                                      ids.begin());
  std::vector<uint64_t> keys;
  keys.reserve(graph.mutual_ties.size());
  for (const auto& [a, b] : graph.mutual_ties) {
    const auto [low, high] = std::minmax(number[a], number[b]);
    keys.push_back(low << 32 | high);
  }
  return keys;
}

// The places of the ties, in key order.
std::vector<size_t> key_order(const std::vector<uint64_t>& keys) {
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!std::is_sorted(keys.begin(), keys.end()))
    std::stable_sort(order.begin(), order.end(),
                     [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
  return order;
}

// The ties of `graph` that `other` lacks, by name in name order, each pair with its smaller
// name first. A friend is named by its name, the user by id.
std::vector<NamedTie> ties_only_in(const FriendGraph& graph, const std::vector<uint64_t>& keys,
                                   const std::vector<uint64_t>& other_keys) {
  const std::vector<size_t> order = key_order(keys);
  const std::vector<size_t> other_order = key_order(other_keys);
  const auto name = [&graph](uint32_t node) -> const std::string& {
    return node == 0 ? graph.nodes[0].id : graph.nodes[node].name;
  };
  std::vector<NamedTie> out;
  size_t j = 0;
  uint64_t last = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const uint64_t key = keys[order[k]];
    if (k > 0 && key == last) continue;  // the same tie twice
    last = key;
    while (j < other_order.size() && other_keys[other_order[j]] < key) ++j;
    if (j < other_order.size() && other_keys[other_order[j]] == key) continue;
    const auto& [a, b] = graph.mutual_ties[order[k]];
    out.push_back(std::minmax(name(a), name(b)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void write_list(std::ostringstream& out, const std::string& heading,
                const std::vector<std::string>& lines) {
  out << "\n" << heading << ": " << lines.size() << "\n";
  for (const std::string& line : lines) out << "  " << line << "\n";
}

}  // namespace

std::string circle_name(int circle) {
  static const char* const kNames[] = {"Вы", "Кафедра", "Факультет", "Университет", "Друзья"};
  return kNames[std::clamp(circle, 0, 4)];
}

PreviousGraph read_previous_graph(const std::filesystem::path& file, const std::string& user_id) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return {std::nullopt, "Сравнивать не с чем: прошлого файла friends.graphml нет."};
  // A link, a pipe or a device at this name is never read: it could point anywhere, or
  // never end.
  if (status.type() != std::filesystem::file_type::regular)
    return {std::nullopt, XmlReader::unreadable("это не обычный файл")};
  if (std::filesystem::file_size(file, error) > kLargestPrevious)
    return {std::nullopt, XmlReader::unreadable("больше 256 МБ")};
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream whole;
    if (in) whole << in.rdbuf();
    if (!in || in.bad()) return {std::nullopt, XmlReader::unreadable("файл не открывается")};
    bytes = std::move(whole).str();
  }
  try {
    XmlReader reader(bytes, file.string());
    return {read_graph(reader, user_id), ""};
  } catch (const NotComparable& e) {
    return {std::nullopt, e.note};
  }
}

Changes compare_graphs(const FriendGraph& previous, const FriendGraph& current) {
  Changes changes;
  changes.compared = true;
  const auto before = friends_by_id(previous);
  const auto now = friends_by_id(current);
  for (const auto& [id, node] : now) {
    const auto old = before.find(id);
    if (old == before.end())
      changes.new_friends.push_back(node->name);
    else if (old->second->circle != node->circle)
      changes.circle_changes.push_back({node->name, old->second->circle, node->circle});
  }
  for (const auto& [id, node] : before)
    if (!now.contains(id)) changes.gone_friends.push_back(node->name);
  std::sort(changes.new_friends.begin(), changes.new_friends.end());
  std::sort(changes.gone_friends.begin(), changes.gone_friends.end());
  std::sort(changes.circle_changes.begin(), changes.circle_changes.end(),
            [](const CircleChange& a, const CircleChange& b) {
              return std::tie(a.name, a.from, a.to) < std::tie(b.name, b.from, b.to);
            });

  // Ties are told apart by the ids at their ends, numbered together for both graphs.
  std::vector<std::string_view> ids;
  ids.reserve(previous.nodes.size() + current.nodes.size());
  for (const FriendGraph* graph : {&previous, &current})
    for (const GraphNode& node : graph->nodes) ids.push_back(node.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const std::vector<uint64_t> old_keys = tie_keys(previous, ids);
  const std::vector<uint64_t> new_keys = tie_keys(current, ids);
  changes.new_ties = ties_only_in(current, new_keys, old_keys);
  changes.ended_ties = ties_only_in(previous, old_keys, new_keys);
  return changes;
}

std::string changes_text(const Changes& changes) {
  if (!changes.compared) return changes.note + "\n";
  std::ostringstream out;
  out << "Изменения с прошлого запуска\n";
  write_list(out, "Новые друзья", changes.new_friends);
  write_list(out, "Больше не в друзьях", changes.gone_friends);
  std::vector<std::string> lines;
  for (const auto& [a, b] : changes.new_ties) lines.push_back(a + " — " + b);
  write_list(out, "Новые общие связи", lines);
  lines.clear();
  for (const auto& [a, b] : changes.ended_ties) lines.push_back(a + " — " + b);
  write_list(out, "Прерванные общие связи", lines);
  lines.clear();
  for (const CircleChange& c : changes.circle_changes)
    lines.push_back(c.name + ": " + circle_name(c.from) + " → " + circle_name(c.to));
  write_list(out, "Сменили круг", lines);
  return out.str();
}

}  // namespace krugovid
