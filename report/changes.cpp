#include "report/changes.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "pages/text.h"
#include "report/circles.h"

namespace krugovid {
namespace {

constexpr std::string_view kGraphmlNamespace = "http://graphml.graphdrawing.org/xmlns";
// Far above any export of ours (about 1 KB per friend and 100 bytes per tie).
constexpr std::uintmax_t kLargestPrevious = 256u << 20;

// Why a previous file is not compared; thrown inside the reader only.
struct NotComparable {
  std::string note;
};

// The reason as one line of reasonable length: it quotes ids and libxml2's messages, which
// a planted file chooses.
std::string one_line(std::string why) {
  constexpr size_t kLongest = 200;
  if (why.size() > kLongest) {
    size_t end = kLongest;
    while (end > 0 && (static_cast<unsigned char>(why[end]) & 0xC0) == 0x80) --end;
    why.resize(end);
    why += "…";
  }
  for (char& c : why)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return why;
}

NotComparable foreign(const std::string& why) {
  return {"Сравнения нет: прошлый файл friends.graphml не из krugovid или не этой страницы (" +
          one_line(why) + ")."};
}

std::string unreadable(const std::string& why) {
  return "Сравнения нет: прошлый файл friends.graphml не читается (" + one_line(why) + ").";
}

std::optional<int> whole_number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view text_of(const xmlChar* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

// libxml2 reports a few faults, a wrong encoding among them, through the thread's generic
// handler, which prints them, rather than through the parser's: silent while a file is read,
// as the note already gives the reason.
class QuietGenericErrors {
 public:
  QuietGenericErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &QuietGenericErrors::ignore);
  }
  ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, handler_); }
  QuietGenericErrors(const QuietGenericErrors&) = delete;
  QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

 private:
  static void ignore(void*, const char*, ...) {}
  xmlGenericErrorFunc handler_;
  void* context_;
};

// Reads a GraphML file as libxml2's SAX parser hands it over, element by element, so that
// neither the file nor a tree of it stands whole in memory. Keys count anywhere outside
// nodes and edges; a node's or an edge's data count at any depth inside it, with all the
// text inside them.
class GraphSax {
 public:
  explicit GraphSax(const std::string& user_id) : user_id_(user_id) {}

  /// Reads the file at `fd` to its end or to the first reason not to compare it.
  FriendGraph read(int fd) {
    xmlSAXHandler sax;
    xmlSAXVersion(&sax, 2);
    // Our export never declares a document type, and entities can be declared only in one:
    // they can grow a small file into gigabytes of text, so reading ends at its first word.
    sax.internalSubset = &GraphSax::doctype;
    sax.startElementNs = &GraphSax::start_element;
    sax.endElementNs = &GraphSax::end_element;
    sax.characters = &GraphSax::characters;
    sax.cdataBlock = &GraphSax::characters;
    sax.ignorableWhitespace = &GraphSax::characters;
    sax.serror = &GraphSax::error;  // the reason goes into the note, not onto the terminal
    sax.warning = nullptr;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(
        xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr), [](xmlParserCtxtPtr ctxt) {
          if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
          xmlFreeParserCtxt(ctxt);
        });
    if (!parser) throw NotComparable{unreadable("libxml2 cannot open it")};
    // libxml2's own handlers for entities want the parser as their context: this reader
    // rides along in it.
    parser->_private = this;
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOWARNING);
    parser_ = parser.get();
    const QuietGenericErrors quiet;
    char buffer[1 << 16];
    for (bool end = false; !end && !stop_;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw NotComparable{unreadable("файл не открывается")};
      end = n == 0;
      xmlParseChunk(parser.get(), buffer, static_cast<int>(n), end ? 1 : 0);
    }
    if (stop_) throw NotComparable{*stop_};
    // At bytes its declared encoding cannot take, libxml2 gives up and still calls what came
    // before well formed: the rest of the graph would count as gone.
    if (parser->disableSAX && parser->wellFormed)
      throw NotComparable{unreadable("байты не в той кодировке, что в нём названа")};
    if (!parser->wellFormed) throw NotComparable{unreadable(reason_.empty() ? "no XML" : reason_)};
    if (!root_) throw NotComparable{foreign("в нём нет элементов")};
    return finish();
  }

 private:
  enum class Inside { nothing, node, edge };

  static GraphSax& self(void* context) {
    return *static_cast<GraphSax*>(static_cast<xmlParserCtxtPtr>(context)->_private);
  }

  bool graphml(const xmlChar* local_name, const xmlChar* uri, std::string_view name) const {
    return text_of(local_name) == name && text_of(uri) == kGraphmlNamespace;
  }

  // An attribute's value: libxml2 gives five pointers per attribute, the value as a range.
  static std::optional<std::string> attribute(int count, const xmlChar** attributes,
                                              std::string_view name) {
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = attributes + 5 * i;
      if (a[2] == nullptr && text_of(a[0]) == name)
        return std::string(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
    }
    return std::nullopt;
  }

  void stop(NotComparable reason) {
    if (stop_) return;
    stop_ = std::move(reason.note);
    xmlStopParser(parser_);
  }

  static void doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    self(context).stop(foreign("в нём есть DOCTYPE, а krugovid его не пишет"));
  }

  static void start_element(void* context, const xmlChar* local_name, const xmlChar*,
                            const xmlChar* uri, int, const xmlChar**, int count, int,
                            const xmlChar** attributes) {
    GraphSax& g = self(context);
    ++g.depth_;
    if (g.stop_) return;
    if (!g.root_) {
      g.root_ = true;
      if (!g.graphml(local_name, uri, "graphml")) g.stop(foreign("это не GraphML"));
      return;
    }
    if (g.in_data_) return;  // the text of elements inside data counts as the data's
    if (g.inside_ == Inside::nothing) {
      if (g.graphml(local_name, uri, "key")) {
        g.key_names_[attribute(count, attributes, "id").value_or("")] =
            attribute(count, attributes, "attr.name").value_or("");
      } else if (g.graphml(local_name, uri, "node")) {
        const std::optional<std::string> id = attribute(count, attributes, "id");
        if (!id) return g.stop(foreign("узел без id"));
        g.inside_ = Inside::node;
        g.inside_depth_ = g.depth_;
        g.node_ = GraphNode();
        g.node_.id = *id;
        g.circle_.reset();
      } else if (g.graphml(local_name, uri, "edge")) {
        g.inside_ = Inside::edge;
        g.inside_depth_ = g.depth_;
        g.source_ = attribute(count, attributes, "source").value_or("");
        g.target_ = attribute(count, attributes, "target").value_or("");
        g.kind_.clear();
      }
    } else if (g.graphml(local_name, uri, "data")) {
      g.in_data_ = true;
      g.data_depth_ = g.depth_;
      g.data_key_ = g.key_names_[attribute(count, attributes, "key").value_or("")];
      g.text_.clear();
    }
  }

  static void end_element(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    GraphSax& g = self(context);
    const int depth = g.depth_--;
    if (g.stop_) return;
    if (g.in_data_ && depth == g.data_depth_) {
      g.in_data_ = false;
      if (g.inside_ == Inside::node) {
        if (g.data_key_ == "name") g.node_.name = g.text_;
        if (g.data_key_ == "circle") g.circle_ = whole_number(g.text_);
        if (g.data_key_ == "page_read") g.node_.page_read = g.text_ != "false";
      } else if (g.data_key_ == "kind") {
        g.kind_ = g.text_;
      }
    } else if (g.inside_ != Inside::nothing && depth == g.inside_depth_) {
      if (g.inside_ == Inside::node)
        g.end_node();
      else if (g.kind_ == "mutual")
        g.end_tie();
      g.inside_ = Inside::nothing;
    }
  }

  static void characters(void* context, const xmlChar* text, int length) {
    GraphSax& g = self(context);
    if (g.in_data_ && !g.stop_) g.text_.append(reinterpret_cast<const char*>(text), length);
  }

  static void error(void* context, xmlErrorPtr error) {
    GraphSax& g = self(context);
    if (g.reason_.empty() && error != nullptr && error->message != nullptr &&
        error->level >= XML_ERR_ERROR) {
      g.reason_ = error->message;
      while (!g.reason_.empty() && (g.reason_.back() == '\n' || g.reason_.back() == ' '))
        g.reason_.pop_back();
      g.reason_ += ", line " + std::to_string(error->line);
    }
  }

  // Each id's place in `nodes_`; an edge may name a node before the node comes.
  uint32_t place_of(const std::string& id) {
    const auto [found, fresh] = place_.try_emplace(id, static_cast<uint32_t>(nodes_.size()));
    if (fresh) {
      nodes_.emplace_back().id = id;
      defined_.push_back(false);
    }
    return found->second;
  }

  void end_tie() {
    const uint32_t source = place_of(source_);  // the source's place first, whatever the compiler
    ties_.emplace_back(source, place_of(target_));
  }

  void end_node() {
    if (!circle_ || *circle_ < 0 || *circle_ > 4)
      return stop(foreign("узел " + node_.id + " без круга"));
    node_.circle = *circle_;
    const uint32_t at = place_of(node_.id);
    if (defined_[at]) return stop(foreign("узел " + node_.id + " дважды"));
    nodes_[at] = std::move(node_);
    defined_[at] = true;
  }

  FriendGraph finish() {
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (!defined_[i])
        throw NotComparable{foreign("ребро к узлу " + nodes_[i].id + ", которого нет")};
    const auto user = std::find_if(nodes_.begin(), nodes_.end(),
                                   [](const GraphNode& node) { return node.circle == 0; });
    if (user == nodes_.end()) throw NotComparable{foreign("нет узла пользователя")};
    if (user->id != user_id_) throw NotComparable{foreign("другой пользователь, id " + user->id)};
    // The user first, as friend_graph has it; the places in the ties move with the nodes.
    const auto user_at = static_cast<uint32_t>(user - nodes_.begin());
    std::rotate(nodes_.begin(), user, user + 1);
    for (auto& [a, b] : ties_) {
      a = a == user_at ? 0 : a < user_at ? a + 1 : a;
      b = b == user_at ? 0 : b < user_at ? b + 1 : b;
    }
    FriendGraph graph;
    graph.nodes = std::move(nodes_);
    graph.mutual_ties = std::move(ties_);
    order_ties(graph);
    return graph;
  }

  const std::string& user_id_;
  xmlParserCtxtPtr parser_ = nullptr;
  std::optional<std::string> stop_;  // the note, once the file is known not to compare
  std::string reason_;               // libxml2's first error
  bool root_ = false;
  int depth_ = 0;
  std::unordered_map<std::string, std::string> key_names_;  // key id -> attr.name
  Inside inside_ = Inside::nothing;
  int inside_depth_ = 0;
  GraphNode node_;
  std::optional<int> circle_;
  std::string source_, target_, kind_;
  bool in_data_ = false;
  int data_depth_ = 0;
  std::string data_key_;
  std::string text_;
  std::vector<GraphNode> nodes_;
  std::vector<bool> defined_;
  std::unordered_map<std::string, uint32_t> place_;
  std::vector<Tie> ties_;
};

// How changes.txt names the friends of two graphs: each name on one line, so that no name can
// write lines of its own, and a name that friends share followed by the id, so that they are
// told apart: "Анна Егорова (id 3506814)".
class Labels {
 public:
  Labels(const FriendGraph& previous, const FriendGraph& current) {
    for (const FriendGraph* graph : {&previous, &current}) {
      for (size_t i = 1; i < graph->nodes.size(); ++i) {
        const GraphNode& node = graph->nodes[i];
        const auto [known, fresh] = first_id_.try_emplace(blank_controls(node.name), node.id);
        if (!fresh && known->second != node.id) shared_.insert(known->first);
      }
    }
  }

  std::string of(const GraphNode& node) const {
    std::string label = blank_controls(node.name);
    if (shared_.contains(label)) label += " (id " + blank_controls(node.id) + ")";
    return label;
  }

  /// Every node's label, in the graph's order; the user is named by id.
  std::vector<std::string> of_each(const FriendGraph& graph) const {
    std::vector<std::string> labels;
    labels.reserve(graph.nodes.size());
    for (const GraphNode& node : graph.nodes)
      labels.push_back(labels.empty() ? blank_controls(node.id) : of(node));
    return labels;
  }

 private:
  std::unordered_map<std::string, std::string> first_id_;  // a name's first friend
  std::unordered_set<std::string> shared_;                 // names of two friends or more
};

// The ids of a graph's friends whose pages it could not read: their lists are unknown there.
std::unordered_set<std::string_view> unread_ids(const FriendGraph& graph) {
  std::unordered_set<std::string_view> ids;
  for (size_t i = 1; i < graph.nodes.size(); ++i)
    if (!graph.nodes[i].page_read) ids.insert(graph.nodes[i].id);
  return ids;
}

// Names by id of a graph's friends.
std::map<std::string, const GraphNode*> friends_by_id(const FriendGraph& graph) {
  std::map<std::string, const GraphNode*> out;
  for (size_t i = 1; i < graph.nodes.size(); ++i) out[graph.nodes[i].id] = &graph.nodes[i];
  return out;
}

using NamedTie = std::pair<std::string, std::string>;

// Each tie of a graph as tie_keys gives it, the ranks being the ids' places among `ids` (all
// ids of both graphs in text order).
std::vector<uint64_t> tie_keys_among(const FriendGraph& graph,
                                     const std::vector<std::string_view>& ids) {
  std::vector<uint32_t> rank(graph.nodes.size());
  for (size_t i = 0; i < graph.nodes.size(); ++i)
    rank[i] = static_cast<uint32_t>(std::lower_bound(ids.begin(), ids.end(), graph.nodes[i].id) -
                                    ids.begin());
  return tie_keys(graph, rank);
}

// The ties of `graph` that `other` lacks, by label in label order, each pair with its smaller
// label first (`names`: Labels::of_each). A tie with an end that `other` could not read is
// left out: whether `other` lacks it is unknown. Both key lists run in the order of the ids,
// once each, as FriendGraph keeps its ties, so one walk compares them.
std::vector<NamedTie> ties_only_in(const FriendGraph& graph, const std::vector<uint64_t>& keys,
                                   const std::vector<uint64_t>& other_keys,
                                   const std::unordered_set<std::string_view>& unread_in_other,
                                   const std::vector<std::string>& names) {
  const auto name = [&names](uint32_t node) -> const std::string& { return names[node]; };
  std::vector<NamedTie> out;
  auto other = other_keys.begin();
  for (size_t k = 0; k < keys.size(); ++k) {
    other = std::lower_bound(other, other_keys.end(), keys[k]);
    if (other != other_keys.end() && *other == keys[k]) continue;
    const auto& [a, b] = graph.mutual_ties[k];
    if (unread_in_other.contains(graph.nodes[a].id) || unread_in_other.contains(graph.nodes[b].id))
      continue;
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
  const CircleFacts* facts = find_circle(std::min(circle, circle_number(CircleKind::others)));
  return std::string(facts != nullptr ? facts->caption : kUserCaption);
}

PreviousGraph read_previous_graph(const std::filesystem::path& file, const std::string& user_id) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(file, error);
  if (status.type() == std::filesystem::file_type::not_found)
    return {std::nullopt, "Сравнивать не с чем: прошлого файла friends.graphml нет."};
  // A link, a pipe or a device at this name is never read: it could point anywhere, or
  // never end.
  if (status.type() != std::filesystem::file_type::regular)
    return {std::nullopt, unreadable("это не обычный файл")};
  if (std::filesystem::file_size(file, error) > kLargestPrevious)
    return {std::nullopt, unreadable("больше 256 МБ")};
  // O_NOFOLLOW: a link put here since the look above is not followed either.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {std::nullopt, unreadable("файл не открывается")};
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
    return {std::nullopt, unreadable("это не обычный файл")};
  try {
    GraphSax reader(user_id);
    return {reader.read(fd), ""};
  } catch (const NotComparable& e) {
    return {std::nullopt, e.note};
  }
}

Changes compare_graphs(const FriendGraph& previous, const FriendGraph& current) {
  Changes changes;
  changes.compared = true;
  const Labels labels(previous, current);
  const auto before = friends_by_id(previous);
  const auto now = friends_by_id(current);
  // Label and id.
  std::vector<std::pair<std::string, std::string>> came, went, unread_now, unread_before;
  for (const auto& [id, node] : now) {
    const auto old = before.find(id);
    if (!node->page_read) unread_now.emplace_back(labels.of(*node), id);
    if (old == before.end()) {
      came.emplace_back(labels.of(*node), id);
      continue;
    }
    if (!old->second->page_read) unread_before.emplace_back(labels.of(*node), id);
    // A circle is known only where the friend's page was read: an unread friend stands on the
    // outer circle for want of one.
    if (old->second->page_read && node->page_read && old->second->circle != node->circle)
      changes.circle_changes.push_back({labels.of(*node), old->second->circle, node->circle});
  }
  for (const auto& [id, node] : before)
    if (!now.contains(id)) went.emplace_back(labels.of(*node), id);
  // In name order, then by id: same-named friends keep one order from run to run.
  const auto split = [](auto& list, std::vector<std::string>& names,
                        std::vector<std::string>& ids) {
    std::sort(list.begin(), list.end());
    for (auto& [name, id] : list) {
      names.push_back(std::move(name));
      ids.push_back(std::move(id));
    }
  };
  split(came, changes.new_friends, changes.new_friend_ids);
  split(went, changes.gone_friends, changes.gone_friend_ids);
  std::vector<std::string> unused_ids;
  split(unread_now, changes.unread_now, unused_ids);
  split(unread_before, changes.unread_before, unused_ids);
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
  const std::vector<uint64_t> old_keys = tie_keys_among(previous, ids);
  const std::vector<uint64_t> new_keys = tie_keys_among(current, ids);
  changes.new_ties =
      ties_only_in(current, new_keys, old_keys, unread_ids(previous), labels.of_each(current));
  changes.ended_ties =
      ties_only_in(previous, old_keys, new_keys, unread_ids(current), labels.of_each(previous));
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
  // Not changes: why some friends' circles and ties were not compared.
  if (!changes.unread_now.empty()) write_list(out, "Не прочитаны в этот раз", changes.unread_now);
  if (!changes.unread_before.empty())
    write_list(out, "Не прочитаны в прошлый раз", changes.unread_before);
  return out.str();
}

}  // namespace krugovid
