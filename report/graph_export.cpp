#include "report/graph_export.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "access/atomic_file.h"

namespace krugovid {
namespace {

// libxml2 takes its texts as unsigned bytes.
const xmlChar* xml_text(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

constexpr const char* kGraphmlNamespace = "http://graphml.graphdrawing.org/xmlns";
constexpr const char* kGexfNamespace = "http://www.gexf.net/1.2draft";
constexpr const char* kVizNamespace = "http://www.gexf.net/1.2draft/viz";

// Shortest text that reads back as the same double, whatever the C locale.
std::string number_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string number_text(int value) { return std::to_string(value); }

bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// A writer on a memory buffer; every call is checked, so that a failure of libxml2 never
// leaves a truncated document that looks whole.
class XmlWriter {
 public:
  XmlWriter() : buffer_(xmlBufferCreate()) {
    if (buffer_ != nullptr) writer_ = xmlNewTextWriterMemory(buffer_, 0);
    if (writer_ == nullptr) throw std::runtime_error("libxml2 cannot make an XML writer");
    check(xmlTextWriterSetIndent(writer_, 1));
    check(xmlTextWriterSetIndentString(writer_, xml_text("  ")));
    check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr));
  }
  ~XmlWriter() {
    if (writer_ != nullptr) xmlFreeTextWriter(writer_);
    if (buffer_ != nullptr) xmlBufferFree(buffer_);
  }
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  void start(const char* element) { check(xmlTextWriterStartElement(writer_, xml_text(element))); }
  void end() { check(xmlTextWriterEndElement(writer_)); }
  void attribute(const char* name, std::string_view value) {
    const std::string safe = xml_safe(value);
    check(xmlTextWriterWriteAttribute(writer_, xml_text(name), xml_text(safe.c_str())));
  }
  void text(std::string_view value) {
    const std::string safe = xml_safe(value);
    check(xmlTextWriterWriteString(writer_, xml_text(safe.c_str())));
  }

  std::string finish() {
    check(xmlTextWriterEndDocument(writer_));
    check(xmlTextWriterFlush(writer_));
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                       static_cast<size_t>(xmlBufferLength(buffer_)));
  }

 private:
  static void check(int result) {
    if (result < 0) throw std::runtime_error("libxml2 failed to write the graph file");
  }

  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
};

// The node attributes in the order both formats declare them.
struct Attribute {
  const char* name;
  const char* graphml_type;
  const char* gexf_type;
  std::string (*value)(const GraphNode&);
};

const Attribute kNodeAttributes[] = {
    {"name", "string", "string", [](const GraphNode& n) { return n.name; }},
    {"circle", "int", "integer", [](const GraphNode& n) { return number_text(n.circle); }},
    {"university", "string", "string", [](const GraphNode& n) { return n.university; }},
    {"faculty", "string", "string", [](const GraphNode& n) { return n.faculty; }},
    {"department", "string", "string", [](const GraphNode& n) { return n.department; }},
    {"sex", "string", "string", [](const GraphNode& n) { return n.sex; }},
    {"marital", "string", "string", [](const GraphNode& n) { return n.marital; }},
    {"mutual_friends", "int", "integer",
     [](const GraphNode& n) { return number_text(n.mutual_friends); }},
    {"page_read", "boolean", "boolean",
     [](const GraphNode& n) { return std::string(n.page_read ? "true" : "false"); }},
    {"x", "double", "double", [](const GraphNode& n) { return number_text(n.x); }},
    {"y", "double", "double", [](const GraphNode& n) { return number_text(n.y); }},
};

// Every edge once: user-friend ("friend"), then the ties between friends ("mutual").
template <typename Visit>
void for_each_edge(const FriendGraph& graph, Visit visit) {
  if (graph.nodes.empty()) return;
  const std::string& user = graph.nodes.front().id;
  for (size_t i = 1; i < graph.nodes.size(); ++i) visit(user, graph.nodes[i].id, "friend");
  for (const auto& [a, b] : graph.mutual_ties) visit(a, b, "mutual");
}

void write_rgb(XmlWriter& out, std::string_view colour) {
  const char* channels[] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    std::from_chars(colour.data() + 1 + 2 * i, colour.data() + 3 + 2 * i, value, 16);
    out.attribute(channels[i], number_text(value));
  }
}

}  // namespace

std::string xml_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;  // no UTF-8 lead byte here, or a sequence cut short
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        length = k;  // resume at the byte that broke the sequence
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no characters either.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && c >= least[length] && !(c >= 0xD800 && c <= 0xDFFF) && xml_char(c))
      out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string_view circle_colour(int circle) {
  // The colours the report's drawing gives the circles' points; the user's name is #222.
  static constexpr std::string_view kColours[] = {"#222222", "#c0392b", "#2e86c1", "#27ae60",
                                                  "#8e44ad"};
  return kColours[std::clamp(circle, 0, 4)];
}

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

  std::unordered_map<const PersonData*, int> circle_of;
  const Circle* circles[] = {&fip.dept_circle, &fip.fac_circle, &fip.univ_circle,
                             &fip.others_circle};
  for (int i = 0; i < 4; ++i)
    for (const PersonData* member : circles[i]->members) circle_of[member] = i + 1;

  std::set<std::pair<std::string, std::string>> ties;
  for (const auto& [id, person] : fip.my_friends) {
    if (id == me.idnum) continue;
    GraphNode node;
    node.id = id;
    node.name = person->name;
    const auto circle = circle_of.find(person);
    node.circle = circle == circle_of.end() ? 4 : circle->second;
    node.university = person->univer;
    node.faculty = person->faculty;
    node.department = person->dept;
    node.sex = person->sex;
    node.marital = person->marital;
    node.mutual_friends = static_cast<int>(person->friends.size());
    node.page_read = !fip.unread_profiles.contains(id);
    node.x = person->x;
    node.y = person->y;
    graph.nodes.push_back(std::move(node));
    for (const auto& [other, unused] : person->friends)
      if (other != me.idnum && other != id) ties.insert(std::minmax(id, other));
  }
  std::sort(graph.nodes.begin() + 1, graph.nodes.end(), [](const GraphNode& a, const GraphNode& b) {
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  });
  graph.mutual_ties.assign(ties.begin(), ties.end());
  return graph;
}

std::string graphml_text(const FriendGraph& graph) {
  XmlWriter out;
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
      out.start("data");
      out.attribute("key", a.name);
      out.text(a.value(node));
      out.end();
    }
    out.end();
  }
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
  return out.finish();
}

std::string gexf_text(const FriendGraph& graph) {
  XmlWriter out;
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
      out.start("attvalue");
      out.attribute("for", a.name);
      out.attribute("value", a.value(node));
      out.end();
    }
    out.end();
    out.start("viz:color");
    write_rgb(out, circle_colour(node.circle));
    out.end();
    // Gephi's y axis points up, the report's down: the picture keeps its way up.
    out.start("viz:position");
    out.attribute("x", number_text(node.x));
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
  return out.finish();
}

void write_graph_files(const FriendGraph& graph, const std::filesystem::path& folder) {
  write_file_atomically(folder / kGraphmlFile, graphml_text(graph));
  write_file_atomically(folder / kGexfFile, gexf_text(graph));
}

}  // namespace krugovid
