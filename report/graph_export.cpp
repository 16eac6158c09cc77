/*
 * Builds a graph from a laid-out friend map and streams it to disk in two XML formats.
 * friend_graph makes the nodes, turns the friends' lists into pairs of node places, has order_ties
 * sort them and drop repeats, and only then counts them. write_graph_files runs write_graphml and
 * write_gexf, which share the attribute table and the edge walk, so both files carry the same
 * data. They write through XmlOut, which cleans and escapes text, into a FileSink, which gathers
 * blocks for an AtomicFile and must be committed at the end. The community and betweenness fields
 * keep their defaults here.
 */
#include "report/graph_export.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_map>

#include "access/atomic_file.h"
#include "report/circles.h"

namespace krugovid {
namespace {

// XML compares namespace names character by character, so these are identifiers and not addresses
// to be tidied: any change would put the elements into another namespace.
constexpr const char* kGraphmlNamespace = "http://graphml.graphdrawing.org/xmlns";
constexpr const char* kGexfNamespace = "http://www.gexf.net/1.2draft";
constexpr const char* kVizNamespace = "http://www.gexf.net/1.2draft/viz";

// Shortest text that reads back as the same double, whatever the C locale.
std::string number_text(double value) {
  // The shortest form of a double needs at most 24 characters, so the buffer always suffices and
  // the error code need not be read. to_chars writes no terminating zero; the length comes from
  // result.ptr.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Without this overload an int would go through the double one, which picks the shorter notation:
// 100000 would be written as 1e+05.
std::string number_text(int value) { return std::to_string(value); }

// Takes a decoded code point, not a byte. The gaps between the ranges leave out the surrogates,
// U+FFFE and U+FFFF, while DEL and the controls from U+0080 to U+009F pass.
bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Calls `keep` with each run of the text that XML 1.0 can hold, in order: what xml_safe keeps.
template <typename Keep>
void for_each_safe_run(std::string_view text, Keep keep) {
  // i is the next byte to decode, and the bytes from run up to i are good but not yet handed on.
  // The runs are views into text, never empty, and nothing is copied; an empty text gives no call.
  size_t i = 0;
  size_t run = 0;  // where the current run of kept bytes began
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Plain ASCII, DEL included, needs no decoding and just lengthens the run.
    if (lead >= 0x20 && lead < 0x80) {
      ++i;
      continue;
    }
    // The length follows from the lead byte. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1
    // could only start overlong forms, and from 0xF5 on the value would pass U+10FFFF, so these
    // get 0. Controls below 0x20 get 1 and are left to xml_char.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    bool valid = length != 0 && i + length <= text.size();
    if (valid) {
      // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For D0
      // 98 that gives 0x10, and the loop makes (0x10 << 6) | 0x18 = 0x418.
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        // The breaking byte may be a good character of its own: in "\xd0z" only the first byte is
        // dropped and "z" is kept.
        if ((next & 0xC0) != 0x80) {
          valid = false;
          length = k;  // resume at the byte that broke the sequence
          break;
        }
        c = (c << 6) | (next & 0x3F);
      }
      // Overlong forms and surrogates are no characters either.
      const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      // E0 80 AF, for example, decodes to 0x2F, less than the 0x800 a three-byte form must reach.
      // valid has to be tested first: after a broken sequence c is half built and length no longer
      // tells the form.
      valid = valid && c >= least[length] && !(c >= 0xD800 && c <= 0xDFFF) && xml_char(c);
    } else {
      // At least 1, or the loop would stay on this byte for ever.
      length = 1;  // no UTF-8 lead byte here, or a sequence cut short
    }
    // Hands on the good bytes before the bad ones and starts the next run behind them: "a\x01b"
    // gives "a" here and "b" after the loop.
    if (!valid) {
      if (i > run) keep(text.substr(run, i - run));
      run = i + length;
    }
    i += length;
  }
  if (i > run) keep(text.substr(run, i - run));
}

// Writes XML as libxml2's text writer does with indenting on, straight into a sink:
// every element on a line of its own, two spaces per level, an element with only text on
// one line, an empty one closed with "/>".
template <typename Sink>
class XmlOut {
 public:
  // The declaration is written at once, so a sink takes one XmlOut. The sink is held by reference
  // and must outlive this object.
  explicit XmlOut(Sink& sink) : sink_(sink) {
    sink_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  }

  // Leaves the new tag without its ">" so that attributes can follow; the parent's pending tag is
  // closed first. An element holds either text or children here, not both. The name is kept as a
  // view until end(), which suits the literals the writers pass.
  void start(std::string_view element) {
    if (!open_.empty() && open_.back().state == State::tag) {
      sink_.append(">\n");
      open_.back().state = State::children;
    }
    indent(open_.size());
    sink_.append("<");
    sink_.append(element);
    open_.push_back({element, State::tag});
  }

  // Belongs between start() and the first text(), start() or end() after it, while the tag is
  // still open. The value is escaped; the name goes out as it is.
  void attribute(std::string_view name, std::string_view value) {
    sink_.append(" ");
    sink_.append(name);
    sink_.append("=\"");
    escape(value, true);
    sink_.append("\"");
  }

  // Needs an open element. Even an empty value moves the element to State::text, so an empty
  // faculty is written as <data key="faculty"></data> and not with "/>".
  void text(std::string_view value) {
    if (open_.back().state == State::tag) {
      sink_.append(">");
      open_.back().state = State::text;
    }
    escape(value, false);
  }

  void end() {
    // A copy, because pop_back destroys the entry. After the pop the stack's size is the depth at
    // which the element was started, which lines the closing tag up with the opening one.
    const Open element = open_.back();
    open_.pop_back();
    if (element.state == State::tag) {
      sink_.append("/>\n");
      return;
    }
    if (element.state == State::children) indent(open_.size());
    sink_.append("</");
    sink_.append(element.name);
    sink_.append(">\n");
  }

 private:
  // What the innermost open element has so far: a start tag still lacking its ">", text, or child
  // elements on lines of their own. end() chooses the closing form by it.
  enum class State { tag, text, children };
  struct Open {
    std::string_view name;
    State state;
  };

  void indent(size_t depth) {
    for (size_t i = 0; i < depth; ++i) sink_.append("  ");
  }

  // The escapes libxml2 writes: in attributes also the line ends and the tab, so that they
  // survive the reader's normalisation of attribute values.
  void escape(std::string_view value, bool in_attribute) {
    // Escaping works on the runs that are kept, so forbidden characters never reach the sink.
    // plain marks the first byte not yet written: for "a<b" the sink gets "a", then "&lt;", then
    // the rest, "b".
    for_each_safe_run(value, [&](std::string_view run) {
      size_t plain = 0;
      for (size_t i = 0; i < run.size(); ++i) {
        const char* replacement = nullptr;
        switch (run[i]) {
          case '<':
            replacement = "&lt;";
            break;
          case '>':
            replacement = "&gt;";
            break;
          case '&':
            replacement = "&amp;";
            break;
          case '"':
            replacement = "&quot;";
            break;
          // Escaped in text as well, since an XML reader turns a raw carriage return into a line
          // feed.
          case '\r':
            replacement = "&#13;";
            break;
          case '\n':
            replacement = in_attribute ? "&#10;" : nullptr;
            break;
          case '\t':
            replacement = in_attribute ? "&#9;" : nullptr;
            break;
          default:
            break;
        }
        if (replacement == nullptr) continue;
        sink_.append(run.substr(plain, i - plain));
        sink_.append(replacement);
        plain = i + 1;
      }
      sink_.append(run.substr(plain));
    });
  }

  Sink& sink_;
  // The innermost element is last; the size is the depth of the next element to start.
  std::vector<Open> open_;
};

// Passes the text on to a file in blocks.
class FileSink {
 public:
  FileSink(const std::filesystem::path& path, FileLayer& files) : file_(path, files) {
    buffer_.reserve(kBlock);
  }
  void append(std::string_view bytes) {
    // The text is added whole before the size is tested, so a block may exceed kBlock and a piece
    // of text is not split between two writes.
    buffer_.append(bytes);
    if (buffer_.size() >= kBlock) flush();
  }
  // The end of the document is usually shorter than a block and still in the buffer, so it has to
  // be flushed before the file is committed.
  void commit() {
    flush();
    file_.commit();
  }

 private:
  static constexpr size_t kBlock = 1 << 16;
  void flush() {
    file_.write(buffer_);
    buffer_.clear();
  }
  AtomicFile file_;
  std::string buffer_;
};

// The node attributes in the order both formats declare them.
struct Attribute {
  // Serves as id and as title in both formats, so it has to be unique within the table.
  const char* name;
  const char* graphml_type;
  const char* gexf_type;
  // Returns the text unescaped, as XmlOut does the escaping. The graph is passed because a
  // community's name stands there and not in the node.
  std::string (*value)(const FriendGraph&, const GraphNode&);
  bool friends_only = false;  // the user, tied to everyone, has none
};

// A row added here appears in both files, in the declarations as well as in the nodes. The two
// type columns must name the same type in each format's own word, as "int" and "integer", and fit
// the text that value returns.
const Attribute kNodeAttributes[] = {
    {"name", "string", "string", [](const FriendGraph&, const GraphNode& n) { return n.name; }},
    {"circle", "int", "integer",
     [](const FriendGraph&, const GraphNode& n) { return number_text(n.circle); }},
    {"university", "string", "string",
     [](const FriendGraph&, const GraphNode& n) { return n.university; }},
    {"faculty", "string", "string",
     [](const FriendGraph&, const GraphNode& n) { return n.faculty; }},
    {"department", "string", "string",
     [](const FriendGraph&, const GraphNode& n) { return n.department; }},
    {"sex", "string", "string", [](const FriendGraph&, const GraphNode& n) { return n.sex; }},
    {"marital", "string", "string",
     [](const FriendGraph&, const GraphNode& n) { return n.marital; }},
    {"mutual_friends", "int", "integer",
     [](const FriendGraph&, const GraphNode& n) { return number_text(n.mutual_friends); }},
    {"page_read", "boolean", "boolean",
     [](const FriendGraph&, const GraphNode& n) {
       return std::string(n.page_read ? "true" : "false");
     }},
    {"x", "double", "double",
     [](const FriendGraph&, const GraphNode& n) { return number_text(n.x); }},
    {"y", "double", "double",
     [](const FriendGraph&, const GraphNode& n) { return number_text(n.y); }},
    {"community", "int", "integer",
     [](const FriendGraph&, const GraphNode& n) { return number_text(n.community); }, true},
    {"community_name", "string", "string",
     [](const FriendGraph& g, const GraphNode& n) {
       // -1 means no community and gives an empty text. at() throws for a number without an entry,
       // so the nodes' numbers and graph.communities have to be filled together.
       return n.community < 0 ? std::string() : g.communities.at(n.community).name;
     },
     true},
    {"betweenness", "double", "double",
     [](const FriendGraph&, const GraphNode& n) { return number_text(n.betweenness); }, true},
};

bool has(const Attribute& a, const GraphNode& node) { return !a.friends_only || node.circle != 0; }

// Every edge once: user-friend ("friend"), then the ties between friends ("mutual").
template <typename Visit>
void for_each_edge(const FriendGraph& graph, Visit visit) {
  // Node 0 is taken for the user and need not be a member of any tie. Six nodes and three mutual
  // ties give 5 + 3 = 8 edges.
  if (graph.nodes.empty()) return;
  const std::string& user = graph.nodes.front().id;
  for (size_t i = 1; i < graph.nodes.size(); ++i) visit(user, graph.nodes[i].id, "friend");
  for (const auto& [a, b] : graph.mutual_ties)
    visit(graph.nodes[a].id, graph.nodes[b].id, "mutual");
}

template <typename Out>
void write_rgb(Out& out, std::string_view colour) {
  const char* channels[] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    // Channel i is the two hex digits from position 1 + 2i: "#c0392b" gives 192, 57 and 43. The
    // colour must have all seven characters.
    std::from_chars(colour.data() + 1 + 2 * i, colour.data() + 3 + 2 * i, value, 16);
    out.attribute(channels[i], number_text(value));
  }
}

template <typename Sink>
void write_graphml(const FriendGraph& graph, Sink& sink) {
  XmlOut out(sink);
  out.start("graphml");
  out.attribute("xmlns", kGraphmlNamespace);
  out.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  out.attribute("xsi:schemaLocation", std::string(kGraphmlNamespace) +
                                          " http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd");
  for (const Attribute& a : kNodeAttributes) {
    out.start("key");
    out.attribute("id", a.name);
    out.attribute("for", "node");
    out.attribute("attr.name", a.name);
    out.attribute("attr.type", a.graphml_type);
    out.end();
  }
  // The edges' key stands beside those of the nodes, and a data element names its key by id alone,
  // so no node attribute may be called "kind".
  out.start("key");
  out.attribute("id", "kind");
  out.attribute("for", "edge");
  out.attribute("attr.name", "kind");
  out.attribute("attr.type", "string");
  out.end();

  out.start("graph");
  out.attribute("id", "friends");
  out.attribute("edgedefault", "undirected");
  for (const GraphNode& node : graph.nodes) {
    out.start("node");
    out.attribute("id", node.id);
    for (const Attribute& a : kNodeAttributes) {
      // For the user the friends-only attributes are left out altogether, not written empty.
      if (!has(a, node)) continue;
      out.start("data");
      out.attribute("key", a.name);
      out.text(a.value(graph, node));
      out.end();
    }
    out.end();
  }
  // Outside the lambda, so that the numbering runs on from the user's edges into the mutual ones:
  // e0, e1 and so on.
  int edge = 0;
  for_each_edge(graph, [&](const std::string& source, const std::string& target, const char* kind) {
    out.start("edge");
    out.attribute("id", "e" + std::to_string(edge++));
    out.attribute("source", source);
    out.attribute("target", target);
    out.start("data");
    out.attribute("key", "kind");
    out.text(kind);
    out.end();
    out.end();
  });
  out.end();  // graph
  out.end();  // graphml
}

template <typename Sink>
void write_gexf(const FriendGraph& graph, Sink& sink) {
  XmlOut out(sink);
  out.start("gexf");
  out.attribute("xmlns", kGexfNamespace);
  out.attribute("xmlns:viz", kVizNamespace);
  out.attribute("version", "1.2");
  out.start("meta");
  out.start("creator");
  out.text("krugovid");
  out.end();
  out.end();

  out.start("graph");
  out.attribute("mode", "static");
  out.attribute("defaultedgetype", "undirected");
  // Node and edge attributes are declared in separate blocks by class, and the values refer to
  // them by id.
  out.start("attributes");
  out.attribute("class", "node");
  for (const Attribute& a : kNodeAttributes) {
    out.start("attribute");
    out.attribute("id", a.name);
    out.attribute("title", a.name);
    out.attribute("type", a.gexf_type);
    out.end();
  }
  out.end();
  out.start("attributes");
  out.attribute("class", "edge");
  out.start("attribute");
  out.attribute("id", "kind");
  out.attribute("title", "kind");
  out.attribute("type", "string");
  out.end();
  out.end();

  out.start("nodes");
  for (const GraphNode& node : graph.nodes) {
    out.start("node");
    out.attribute("id", node.id);
    out.attribute("label", node.name);
    out.start("attvalues");
    for (const Attribute& a : kNodeAttributes) {
      if (!has(a, node)) continue;
      out.start("attvalue");
      out.attribute("for", a.name);
      // Unlike in GraphML the value stands in an XML attribute, so its tabs and line ends go out
      // as character references.
      out.attribute("value", a.value(graph, node));
      out.end();
    }
    out.end();
    out.start("viz:color");
    write_rgb(out, circle_colour(node.circle));
    out.end();
    // Gephi's y axis points up, the report's down: the picture keeps its way up.
    out.start("viz:position");
    out.attribute("x", number_text(node.x));
    // Zero is kept apart because negating it gives -0.0, which would be written as "-0". Only the
    // position is turned over: the "y" attribute above keeps the report's sign.
    out.attribute("y", number_text(node.y == 0 ? 0.0 : -node.y));
    out.attribute("z", "0");
    out.end();
    out.end();
  }
  out.end();

  out.start("edges");
  int edge = 0;
  for_each_edge(graph, [&](const std::string& source, const std::string& target, const char* kind) {
    out.start("edge");
    out.attribute("id", std::to_string(edge++));
    out.attribute("source", source);
    out.attribute("target", target);
    out.start("attvalues");
    out.start("attvalue");
    out.attribute("for", "kind");
    out.attribute("value", kind);
    out.end();
    out.end();
    out.end();
  });
  out.end();
  out.end();  // graph
  out.end();  // gexf
}

}  // namespace

std::string xml_safe(std::string_view text) {
  std::string out;
  // Cleaning only drops bytes, so the input's size is always enough.
  out.reserve(text.size());
  for_each_safe_run(text, [&](std::string_view run) { out.append(run); });
  return out;
}

std::string_view circle_colour(int circle) {
  // Numbers above the last circle are brought down to it; a number find_circle does not know gets
  // the user's colour.
  const CircleFacts* facts = find_circle(std::min(circle, circle_number(CircleKind::others)));
  return facts != nullptr ? facts->colour : kUserColour;
}

// The smaller rank fills the upper 32 bits, so comparing two keys compares the smaller ends first.
// Ranks 5 and 2 give 2 << 32 | 5, whichever end comes first. low is widened before the shift, as a
// 32-bit value cannot be shifted by 32.
std::vector<uint64_t> tie_keys(const FriendGraph& graph, const std::vector<uint32_t>& rank) {
  std::vector<uint64_t> keys;
  keys.reserve(graph.mutual_ties.size());
  for (const auto& [a, b] : graph.mutual_ties) {
    const auto [low, high] = std::minmax(rank[a], rank[b]);
    keys.push_back(uint64_t{low} << 32 | high);
  }
  return keys;
}

// Sorts integers, so that ids are compared once per node sorting and not again for the ties. by_id
// leads from rank to node place and rank back again. Ids compare as texts, which puts "10" before
// "9".
void order_ties(FriendGraph& graph) {
  const size_t n = graph.nodes.size();
  std::vector<uint32_t> by_id(n);
  for (uint32_t i = 0; i < n; ++i) by_id[i] = i;
  std::sort(by_id.begin(), by_id.end(),
            [&](uint32_t a, uint32_t b) { return graph.nodes[a].id < graph.nodes[b].id; });
  std::vector<uint32_t> rank(n);
  for (uint32_t r = 0; r < n; ++r) rank[by_id[r]] = r;
  std::vector<uint64_t> keys = tie_keys(graph, rank);
  std::sort(keys.begin(), keys.end());
  // Friends who list each other give the same key twice; after sorting the two are neighbours and
  // one goes.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  graph.mutual_ties.clear();
  // The old list may hold nearly twice as many ties as remain, so its memory is offered back
  // before the new list is reserved.
  graph.mutual_ties.shrink_to_fit();
  graph.mutual_ties.reserve(keys.size());
  for (const uint64_t key : keys)
    graph.mutual_ties.emplace_back(by_id[key >> 32], by_id[key & 0xFFFFFFFFu]);
}

// Expects the circles to be filled and the positions calculated, as it copies x and y. The entries
// of my_friends are known by their places in it, so it must not change meanwhile.
FriendGraph friend_graph(const FineImageProducer& fip) {
  FriendGraph graph;
  const PersonData& me = *fip.myself;
  GraphNode user;
  user.id = me.idnum;
  user.name = me.name;
  user.circle = 0;
  user.university = me.univer;
  user.faculty = me.faculty;
  user.department = me.dept;
  user.sex = me.sex;
  user.marital = me.marital;
  user.x = fip.dept_circle.center_x;
  user.y = fip.dept_circle.center_y;
  graph.nodes.push_back(std::move(user));

  // Keyed by the person's address. A person in several rings gets the circle that comes last in
  // kCircles, since later entries overwrite earlier ones.
  std::unordered_map<const PersonData*, int> circle_of;
  for (const CircleFacts& circle : kCircles)
    for (const PersonData* member : (fip.*circle.ring).members)
      circle_of[member] = circle_number(circle.kind);

  // The friends' places in my_friends, in the order of their nodes: by name, then id.
  const auto entries = fip.my_friends.begin();
  std::vector<uint32_t> order;
  order.reserve(fip.my_friends.size());
  for (uint32_t i = 0; i < fip.my_friends.size(); ++i)
    if (entries[i].first != me.idnum) order.push_back(i);
  std::sort(order.begin(), order.end(), [&entries](uint32_t a, uint32_t b) {
    return std::tie(entries[a].second->name, entries[a].first) <
           std::tie(entries[b].second->name, entries[b].first);
  });

  // node_of leads from a place in my_friends to a node. An entry under the user's own id gets no
  // node and keeps 0.
  constexpr uint32_t kNoNode = 0;  // the user's place: no friend's node is there
  std::vector<uint32_t> node_of(fip.my_friends.size(), kNoNode);
  graph.nodes.reserve(order.size() + 1);
  for (const uint32_t i : order) {
    const auto& [id, person] = entries[i];
    // The size before the node is added is the place it will have.
    node_of[i] = static_cast<uint32_t>(graph.nodes.size());
    GraphNode& node = graph.nodes.emplace_back();
    node.id = id;
    node.name = person->name;
    const auto circle = circle_of.find(person);
    node.circle = circle == circle_of.end() ? circle_number(CircleKind::others) : circle->second;
    node.university = person->univer;
    node.faculty = person->faculty;
    node.department = person->dept;
    node.sex = person->sex;
    node.marital = person->marital;
    node.page_read = !fip.unread_profiles.contains(id);
    node.x = person->x;
    node.y = person->y;
  }

  // Mutual friends are entries of my_friends, so their places come from where they stand.
  const PersonEntry* const first = fip.my_friends.empty() ? nullptr : &entries[0];
  const PersonEntry* const last = first + fip.my_friends.size();
  for (const uint32_t i : order) {
    for (const PersonEntry* other : entries[i].second->friends) {
      // A listed person who is no friend of the user points outside my_friends and is skipped.
      // std::less orders unrelated pointers reliably, which a plain < does not promise.
      if (std::less<>()(other, first) || !std::less<>()(other, last)) continue;
      const uint32_t place = node_of[static_cast<size_t>(other - first)];
      if (place != kNoNode && place != node_of[i])
        graph.mutual_ties.emplace_back(node_of[i], place);
    }
  }
  // Has to come before the counting: a tie found in both friends' lists is in the graph twice
  // until now.
  order_ties(graph);
  // Counted from the ties, each once, so that the count is the node's mutual edges in the file:
  // an unread friend's own list is unknown, but the lists that name it are not.
  for (const auto& [a, b] : graph.mutual_ties) {
    ++graph.nodes[a].mutual_friends;
    ++graph.nodes[b].mutual_friends;
  }
  return graph;
}

void write_graph_files(const FriendGraph& graph, const OutputFolder& folder) {
  {
    // The inner block ends the first sink, buffer included, before the second file is opened. When
    // the GEXF file fails, the GraphML file has already been committed.
    FileSink graphml(folder.path(kGraphmlFile), folder.files());
    write_graphml(graph, graphml);
    graphml.commit();
  }
  FileSink gexf(folder.path(kGexfFile), folder.files());
  write_gexf(graph, gexf);
  gexf.commit();
}

}  // namespace krugovid
