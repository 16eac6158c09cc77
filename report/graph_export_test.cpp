/*
 * Checks the export in stages: cleaning and colours alone, the graph made from small fake sites,
 * and the written files as networkx and igraph read them. ExampleWorld supplies a laid-out map
 * whose graph is compared field by field. For the files, expectation describes the graph as JSON
 * and check_with_network_tools hands it with both files to a Python script, whose exit status and
 * output decide the test. Those tests need /usr/bin/python3 and KRUGOVID_SOURCE_DIR in the
 * environment.
 */
#include "report/graph_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "access/file_error.h"
#include "report/communities.h"
#include "testing/fake_pages.h"
#include "testing/graph_ties.h"
#include "testing/test_world.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::set_ties;
using testing::tie_ids;

TEST(GraphExport, XmlSafeDropsWhatXmlCannotHold) {
  // Some literals are split because a hex escape takes in any hex digits that follow: "\x1f" and
  // "c" in one piece would be a single escape. The text with a zero byte is given its length, 9,
  // or it would end after "a".
  struct {
    std::string in;
    std::string expect;
  } cases[] = {
      {"Имя Фамилия", "Имя Фамилия"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("a\0b\x01\x08\x0b\x0c\x1f"
                   "c",
                   9),
       "abc"},
      {"\x7f\xc2\x80", "\x7f\xc2\x80"},        // DEL and C1 controls are allowed in XML 1.0
      {"x\xef\xbf\xbey\xef\xbf\xbfz", "xyz"},  // U+FFFE, U+FFFF
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},        // U+FFFD stays
      {"a\xff"
       "b\xc0\xaf"
       "c",
       "abc"},                                     // no UTF-8; an overlong "/"
      {"\xed\xa0\x80x", "x"},                      // a surrogate
      {"\xd0", ""},                                // cut short at the end
      {"\xd0z", "z"},                              // cut short before an ASCII byte
      {"\xf0\x9f\x99\x82!", "\xf0\x9f\x99\x82!"},  // outside the BMP
      {"\xf4\x90\x80\x80", ""},                    // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(xml_safe(c.in), c.expect);
  }
}

// The three friends of one department (101 lists 202 and 303, 202 lists 101), a fourth of
// another university whose profile is hidden and who lists 303, and a fifth of the faculty.
struct ExampleWorld {
  // The order counts: people have to be on the site before the builder reads them, and the circles
  // have to be filled before positions are calculated. friend_graph needs both steps done.
  ExampleWorld() {
    testing::add_three_friends(world.site);
    world.site.person("1").friends.push_back("404");
    world.site.person("1").friends.push_back("505");
    world.site.person("1").sex = "мужской";
    testing::FakeProfile hidden;
    hidden.id = "404";
    hidden.name = "Скрытый Друг";
    hidden.no_record = true;
    // 303 does not list 404 back, so this tie can be found only from the hidden friend's side.
    hidden.friends = {"1", "303"};
    world.site.add(hidden);
    testing::FakeProfile faculty;
    faculty.id = "505";
    faculty.name = "Анна Факультетская";
    faculty.univer = "МГУ";
    faculty.faculty = "ВМК";
    faculty.dept = "СП";
    faculty.sex = "женский";
    faculty.marital = "замужем";
    faculty.friends = {"1"};
    world.site.add(faculty);
    fip = world.builder("1");
    // EXPECT, since googletest's fatal assertions cannot be used in a constructor.
    EXPECT_EQ(fip->fill_circles(), BuildOutcome::completed);
    fip->calc_positions();
  }

  // Declared before fip and so destroyed after it: the builder comes from this world and must not
  // outlive it.
  testing::ReportWorld world;
  std::unique_ptr<FineImageProducer> fip;
};

TEST(GraphExport, GraphOfTheFriendMap) {
  ExampleWorld w;
  const FriendGraph graph = friend_graph(*w.fip);

  // ASSERT, because the checks below index the nodes: the user and five friends.
  ASSERT_EQ(graph.nodes.size(), 6u);
  const GraphNode& user = graph.nodes[0];
  EXPECT_EQ(user.id, "1");
  EXPECT_EQ(user.name, "Имя Фамилия");
  EXPECT_EQ(user.circle, 0);
  EXPECT_EQ(user.sex, "мужской");
  EXPECT_TRUE(user.page_read);
  EXPECT_EQ(user.x, 600);
  EXPECT_EQ(user.y, 650);

  // mutual counts ties in either direction: 101 has 202 and 303, 303 has 101 and 404, and 505 has
  // none, as it lists only the user.
  struct {
    std::string id, name;
    int circle, mutual;
    bool read;
    std::string university, department, sex, marital;
  } expect[] = {
      // By name: Latin, then Cyrillic capitals in code point order.
      {"505", "Анна Факультетская", 2, 0, true, "МГУ", "СП", "женский", "замужем"},
      {"101", "Имя1 Фамилия1", 1, 2, true, "МГУ", "АСВК", kNotGiven, kNotGiven},
      {"202", "Имя2 Фамилия2", 1, 1, true, "МГУ", "АСВК", kNotGiven, kNotGiven},
      // 303's own list names nobody, but 101's and 404's name it.
      {"303", "Имя3 Фамилия3", 1, 2, true, "МГУ", "АСВК", kNotGiven, kNotGiven},
      {"404", "Скрытый Друг", 4, 1, false, "", "", kNotGiven, kNotGiven},
  };
  for (size_t i = 0; i < std::size(expect); ++i) {
    const auto& e = expect[i];
    // Node 0 is the user, so row i belongs to node i + 1.
    const GraphNode& node = graph.nodes[i + 1];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(node.id, e.id);
    EXPECT_EQ(node.name, e.name);
    EXPECT_EQ(node.circle, e.circle);
    EXPECT_EQ(node.mutual_friends, e.mutual);
    EXPECT_EQ(node.page_read, e.read);
    EXPECT_EQ(node.university, e.university);
    EXPECT_EQ(node.department, e.department);
    EXPECT_EQ(node.sex, e.sex);
    EXPECT_EQ(node.marital, e.marital);
    // Positions are compared with the map's own and not with fixed numbers, so a change of layout
    // does not break this test.
    const PersonData& person = *w.fip->my_friends.at(e.id);
    EXPECT_EQ(node.x, person.x);
    EXPECT_EQ(node.y, person.y);
  }
  // 101-202 is listed by both and counts once; 303-404 only by 404.
  EXPECT_EQ(tie_ids(graph),
            (std::vector<testing::IdPair>{{"101", "202"}, {"101", "303"}, {"303", "404"}}));
}

// Each friend's count of mutual friends in the files is the number of its mutual edges there,
// the unread friend's too: its own list is unknown, but the lists that name it are read.
TEST(GraphExport, MutualFriendsAreTheEdgesOfEachFriend) {
  testing::FakePages pages;
  const auto add = [&pages](std::string id, std::vector<std::string> friends) {
    testing::FakeProfile p;
    p.id = std::move(id);
    p.name = "Друг " + p.id;
    p.friends = std::move(friends);
    pages.add(std::move(p));
  };
  // With 14's list unread, the ties are 11-12, 11-13, 11-14 and 12-14. That makes 3 for 11, 2 for
  // 12, 1 for 13 and 2 for 14. The tie 13-14 stands only in the unread list and is not found.
  add("1", {"11", "12", "13", "14"});
  add("11", {"1", "12", "14"});
  add("12", {"1", "14"});
  add("13", {"11"});  // 11 does not list 13 back
  add("14", {"1", "11", "12", "13"});
  FineImageProducer fip(pages, "1");
  // The hook has to be in place before fill_circles, which does the reading. It fails one list
  // only, and the build must still complete.
  pages.on_read = [](const std::string& read) {
    if (read == "friends 14") throw UnreadablePage("data/14/friend.html: cannot decode");
  };
  ASSERT_EQ(fip.fill_circles(), BuildOutcome::completed);
  fip.calc_positions();
  const FriendGraph graph = friend_graph(fip);

  const std::map<std::string, std::pair<int, bool>> expect = {
      {"11", {3, true}}, {"12", {2, true}}, {"13", {1, true}}, {"14", {2, false}}};
  // Counted anew from the ties, as a check on mutual_friends that does not rely on the numbers
  // expected above.
  std::map<std::string, int> edges;
  for (const auto& [a, b] : tie_ids(graph)) {
    ++edges[a];
    ++edges[b];
  }
  for (size_t i = 1; i < graph.nodes.size(); ++i) {
    const GraphNode& node = graph.nodes[i];
    SCOPED_TRACE(node.id);
    EXPECT_EQ(node.mutual_friends, expect.at(node.id).first);
    EXPECT_EQ(node.page_read, expect.at(node.id).second);
    EXPECT_EQ(node.mutual_friends, edges[node.id]);
  }
  EXPECT_EQ(graph.nodes[0].mutual_friends, 0);  // the user's ties are of kind "friend"
}

TEST(GraphExport, ColoursAreTheReportsCircleColours) {
  EXPECT_EQ(circle_colour(0), "#222222");
  EXPECT_EQ(circle_colour(1), "#c0392b");
  EXPECT_EQ(circle_colour(2), "#2e86c1");
  EXPECT_EQ(circle_colour(3), "#27ae60");
  EXPECT_EQ(circle_colour(4), "#8e44ad");
}

// What the real readers must find: the graph as the export was given it, each text as XML
// can hold it.
nlohmann::json expectation(const FriendGraph& graph,
                           const std::map<std::string, std::string>& names_as_read = {}) {
  // Names are taken as they are unless names_as_read, keyed by the original id, gives the text a
  // reader will find. Texts with bytes that are no UTF-8 must be replaced that way, as dump()
  // throws on them. Ids and community names are cleaned here; for the other texts the caller must
  // see to it.
  nlohmann::json out;
  out["nodes"] = nlohmann::json::object();
  out["colours"] = nlohmann::json::object();
  for (const GraphNode& n : graph.nodes) {
    const auto renamed = names_as_read.find(n.id);
    const std::string id = xml_safe(n.id);
    out["nodes"][id] = {
        {"name", renamed == names_as_read.end() ? n.name : renamed->second},
        {"circle", n.circle},
        {"university", n.university},
        {"faculty", n.faculty},
        {"department", n.department},
        {"sex", n.sex},
        {"marital", n.marital},
        {"mutual_friends", n.mutual_friends},
        {"page_read", n.page_read},
        {"x", n.x},
        {"y", n.y},
    };
    // Mirrors the export, where the user has no such attributes, not even empty ones.
    if (n.circle != 0) {
      out["nodes"][id]["community"] = n.community;
      out["nodes"][id]["community_name"] =
          n.community < 0 ? "" : xml_safe(graph.communities.at(n.community).name);
      out["nodes"][id]["betweenness"] = n.betweenness;
    }
    const std::string_view colour = circle_colour(n.circle);
    // The colour as three numbers, the way the GEXF file gives it: "#c0392b" becomes 192, 57, 43.
    out["colours"][id] = {std::stoi(std::string(colour.substr(1, 2)), nullptr, 16),
                          std::stoi(std::string(colour.substr(3, 2)), nullptr, 16),
                          std::stoi(std::string(colour.substr(5, 2)), nullptr, 16)};
  }
  // The same order as in the files: the user's edges first, then the mutual ties in the graph's
  // order.
  out["edges"] = nlohmann::json::array();
  for (size_t i = 1; i < graph.nodes.size(); ++i)
    out["edges"].push_back({xml_safe(graph.nodes[0].id), xml_safe(graph.nodes[i].id), "friend"});
  for (const auto& [a, b] : tie_ids(graph))
    out["edges"].push_back({xml_safe(a), xml_safe(b), "mutual"});
  return out;
}

// Runs the check script with Debian's python (networkx and igraph); returns its exit status
// and puts its output into `output`.
int check_with_network_tools(const fs::path& folder, const nlohmann::json& expect,
                             std::string& output) {
  testing::write_file(folder / "expect.json", expect.dump());
  // The variable must be set, since a std::string cannot be made from a null pointer.
  const std::string script =
      std::string(std::getenv("KRUGOVID_SOURCE_DIR")) + "/report/testdata/check_graph_files.py";
  // The quotes keep paths with spaces whole. 2>&1 brings Python's error messages into output,
  // where a failing test prints them.
  const std::string command =
      "/usr/bin/python3 '" + script + "' '" + (folder / "expect.json").string() + "' '" +
      (folder / kGraphmlFile).string() + "' '" + (folder / kGexfFile).string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Called once fread has reached the end of the output, so the script is not left waiting on a
  // full pipe. -1 stands for a command that could not be started or did not exit normally, and so
  // cannot be taken for success.
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GraphExport, NetworkToolsReadTheWorkedExample) {
  ExampleWorld w;
  FriendGraph graph = friend_graph(*w.fip);
  // Has to run before the files are written, as it fills the communities and betweenness they
  // carry.
  find_communities(graph, *w.fip);
  // The path 202-101-303-404 splits in two; 505 has no tie.
  ASSERT_EQ(graph.communities.size(), 2u);
  // Place 2, because 505 comes before 101 by name.
  EXPECT_GT(graph.nodes[2].betweenness, 0.0);  // 101
  write_graph_files(graph, w.world.folder);

  std::string output;
  EXPECT_EQ(check_with_network_tools(w.world.dir.path(), expectation(graph), output), 0) << output;
  // Five edges from the user and three mutual ties.
  EXPECT_NE(output.find("networkx read_gexf: 6 nodes, 8 edges"), std::string::npos) << output;
  EXPECT_NE(output.find("igraph Read_GraphML: 6 nodes, 8 edges"), std::string::npos) << output;
}

TEST(GraphExport, NetworkToolsReadHostileNames) {
  FriendGraph graph;
  auto node = [](std::string id, std::string name, int circle) {
    GraphNode n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.circle = circle;
    n.x = 600.5;
    n.y = 580;
    return n;
  };
  graph.nodes.push_back(node("1", "Я <b>&amp;</b> \"'", 0));
  // Written unescaped, this name would open a comment, a processing instruction and a document
  // type with an entity of its own.
  graph.nodes.push_back(node("2", "]]><!-- --><?pi?><!DOCTYPE x [<!ENTITY e \"x\">]>&e;", 1));
  // The length, 14, carries the text past its zero byte. Only the four control characters go: the
  // "[31m" behind the escape character is plain text and stays.
  graph.nodes.push_back(node("3", std::string("ctl\x01\x02\x1b[31m\0end", 14), 2));
  graph.nodes.push_back(node("4", "line\nfeed\rreturn\ttab  two", 3));
  // 0xC3 is followed by a space and not by a continuation byte, so it goes alone and the space
  // stays; U+FFFE is dropped as well. What is left is "bad utf " with a space at the end.
  graph.nodes.push_back(node("5", "bad\xff\xfe utf\xc3 \xef\xbf\xbe", 4));
  // Not "&": igraph 0.10.2 reads it in an attribute as "&#38;" (ids on the site are digits).
  graph.nodes.push_back(node("6<'\">", "</graphml></gexf>\xe2\x80\xa8\xf0\x9f\x99\x82", 4));
  graph.nodes[2].university = "</data><data key=\"circle\">9</data>";
  graph.nodes[3].marital = "\xd0\xbd\xd0\xb5\x07";
  graph.nodes[4].page_read = false;
  // Set by hand and not in step with the ties: the export writes the field as it stands and does
  // not count again.
  graph.nodes[5].mutual_friends = 1;
  // The ties are named by ids, so the nodes have to be in the graph already.
  set_ties(graph, {{"2", "3"}, {"5", "6<'\">"}});
  graph.communities = {{"</data><data key=\"community\">7</data>&amp;", 2, "#1f77b4"},
                       {std::string("ctl\x01 \xe2\x80\xa8\0", 10), 2, "#ff7f0e"}};
  const int community[] = {-1, -1, 0, 0, 1, 1};  // the user's is never written
  for (size_t i = 0; i < graph.nodes.size(); ++i) graph.nodes[i].community = community[i];
  graph.nodes[2].betweenness = 0.125;
  // One third has no short decimal form, so the file must carry many digits for it to read back as
  // the same double.
  graph.nodes[4].betweenness = 1.0 / 3;

  testing::TempDir dir;
  write_graph_files(graph, OutputFolder(dir.path()));
  // The two names that lose characters are given as the readers will see them. The marital text of
  // "4" loses its control character too and is put right in the next line, as names_as_read covers
  // names only.
  nlohmann::json expect = expectation(graph, {{"3", "ctl[31mend"}, {"5", "bad utf "}});
  expect["nodes"]["4"]["marital"] = "не";
  std::string output;
  EXPECT_EQ(check_with_network_tools(dir.path(), expect, output), 0) << output;
  EXPECT_NE(output.find("networkx read_graphml: 6 nodes, 7 edges"), std::string::npos) << output;
}

TEST(GraphExport, AFolderThatCannotTakeTheFilesFails) {
  testing::TempDir dir;
  // A directory of that name cannot be replaced by a file, so the failure must come through from
  // the second document as well as from the first.
  fs::create_directory(dir.path() / kGexfFile);  // a folder in the way of the second file
  FriendGraph graph;
  // A default node has circle 0 and counts as the user, so the graph can be written without
  // communities or ties.
  graph.nodes.push_back(GraphNode{});
  EXPECT_THROW(write_graph_files(graph, OutputFolder(dir.path())), FileError);
  EXPECT_THROW(write_graph_files(graph, OutputFolder(dir.path() / "missing")), FileError);
}

}  // namespace
}  // namespace krugovid
