/*
 * Tests how a friend graph, the changes since the last run and the settings become JSON that can
 * stand inside an HTML script element. example_graph builds the nodes by hand, details_element
 * turns them into text, and parse_element strips the tags, checks that no raw markup character is
 * left and returns the parsed JSON. Expected values are compared as parsed JSON, so member order
 * does not matter there; the circles are also compared as exact text.
 */
#include "report/details.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "pages/text.h"

namespace krugovid {
namespace {

using nlohmann::json;

TEST(Details, JsonStringKeepsTheScriptElementClosed) {
  struct {
    std::string in;
    std::string expect;
  } cases[] = {
      {"Имя Фамилия", R"("Имя Фамилия")"},
      {"</script><script>alert(1)</script>",
       R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
      {"<!-- x --> & &amp;", R"("\u003c!-- x --\u003e \u0026 \u0026amp;")"},
      {"\"quoted\" back\\slash", R"("\"quoted\" back\\slash")"},
      // A name stays one line: line breaks and the controls XML keeps become spaces.
      {"line\nfeed\rreturn\ttab", R"("line feed return tab")"},
      {"\xe2\x80\xa8 \xe2\x80\xa9 \xe2\x80\xa6", "\"    \xe2\x80\xa6\""},
      {"del\x7f c1\xc2\x85\xc2\x9f", R"("del  c1  ")"},
      // What the graph files drop is dropped here too: controls, bytes that are no UTF-8.
      {std::string("ctl\x01\x1b\0end", 9), R"("ctlend")"},
      {"bad\xff utf\xc3", R"("bad utf")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string out = json_string(c.in);
    EXPECT_EQ(out, c.expect);
    EXPECT_EQ(out.find_first_of("<>&"), std::string::npos);
    // Parsing must undo the escaping and nothing else. The cleaning stays: "bad\xff" loses its
    // byte in xml_safe, while the line feed in "line\nfeed" passes xml_safe and becomes a space in
    // blank_controls.
    EXPECT_EQ(json::parse(out).get<std::string>(), blank_controls(xml_safe(c.in)));
  }
}

// The name is made from n.id and not from the parameter, which has been moved from by then. Fields
// not set here keep their defaults, so piece is -1 and page_read is true.
GraphNode friend_node(std::string id, int circle, int community, double betweenness) {
  GraphNode n;
  n.id = std::move(id);
  n.name = "Друг " + n.id;
  n.circle = circle;
  n.community = community;
  n.betweenness = betweenness;
  return n;
}

// The user and four friends in two communities, with hostile texts wherever the site's
// texts go.
FriendGraph example_graph() {
  FriendGraph graph;
  // The user has to be node 0. The lines below address the friends by their places: "10" is 1, "9"
  // is 2, "11" is 3 and the hostile id is 4.
  graph.nodes.push_back(friend_node("1", 0, -1, 0));
  graph.nodes.push_back(friend_node("10", 1, 0, 0.25));
  graph.nodes.push_back(friend_node("9", 2, 0, 0.25));
  graph.nodes.push_back(friend_node("11", 4, 1, 0.5));
  graph.nodes.push_back(friend_node("5</script>", 4, -1, 0));
  graph.nodes[1].university = "МГУ";
  graph.nodes[1].faculty = "ВМК";
  graph.nodes[1].department = "</script><!--";
  graph.nodes[4].page_read = false;
  graph.nodes[1].piece = 1;  // community 0 in two pieces
  graph.nodes[2].piece = 0;
  graph.nodes[3].piece = 2;
  // The order matters, as a node's community number is a place in this list: "10" and "9" belong
  // to 0, "11" to 1.
  graph.communities = {{"Кафедра <b>&amp;</b>", 2, "#1f77b4"},
                       {"окружение Друг \xe2\x80\xa8 11", 1, "#ff7f0e"}};
  return graph;
}

// The JSON between the element's tags; fails the test when the element is not as it must be.
json parse_element(const std::string& element) {
  const std::string open = "<script type=\"application/json\" id=\"krugovid-details\">";
  const std::string close = "</script>\n";
  // EXPECT and not ASSERT: a fatal googletest assertion can stand only in a function that returns
  // void, and this one returns the JSON.
  EXPECT_TRUE(element.starts_with(open)) << element.substr(0, 80);
  EXPECT_TRUE(element.ends_with(close));
  const std::string text = element.substr(open.size(), element.size() - open.size() - close.size());
  // The whole text is searched, keys as well as values, since a friend's id is used as a key and
  // may hold markup too.
  EXPECT_EQ(text.find_first_of("<>&"), std::string::npos) << text;
  return json::parse(text);
}

TEST(Details, ElementCarriesFriendsCommunitiesBridgesAndChanges) {
  Changes changes;
  changes.compared = true;
  changes.new_friends = {"Друг 11"};
  changes.new_friend_ids = {"11"};
  changes.gone_friends = {"Ушедший </script>"};
  changes.gone_friend_ids = {"77"};
  changes.new_ties = {{"a", "b"}, {"c", "d"}};
  changes.ended_ties = {{"e", "f"}};
  Settings settings;
  // No slash at the end: the expected profile_base has one put in before "profile.php".
  settings.network_base = "http://127.0.0.1:8351";

  const json d = parse_element(details_element(example_graph(), changes, settings));
  EXPECT_EQ(d["version"], 1);
  EXPECT_EQ(d["profile_base"], "http://127.0.0.1:8351/profile.php?id=");
  ASSERT_EQ(d["friends"].size(), 4u);  // not the user
  EXPECT_FALSE(d["friends"].contains("1"));
  // The whole object is compared, so a member too many fails the test as surely as a missing one.
  EXPECT_EQ(d["friends"]["10"], json::parse(R"({"circle":1,"university":"МГУ","faculty":"ВМК",
                            "department":"</script><!--","page_read":true,"community":0,
                            "piece":1,"new":false,"betweenness":0.25})"));
  EXPECT_EQ(d["friends"]["9"]["piece"], 0);
  EXPECT_EQ(d["friends"]["11"]["piece"], 2);
  EXPECT_EQ(d["friends"]["5</script>"]["piece"], -1);
  EXPECT_EQ(d["friends"]["11"]["new"], true);
  EXPECT_EQ(d["friends"]["11"]["community"], 1);
  EXPECT_EQ(d["friends"]["5</script>"]["page_read"], false);
  EXPECT_EQ(d["friends"]["5</script>"]["community"], -1);
  EXPECT_EQ(d["friends"]["5</script>"]["university"], "");
  // The second name held a space, U+2028 and a space; the separator comes out as a space, which
  // makes three.
  EXPECT_EQ(d["communities"], json::parse(R"([
      {"name":"Кафедра <b>&amp;</b>","size":2,"colour":"#1f77b4"},
      {"name":"окружение Друг   11","size":1,"colour":"#ff7f0e"}])"));
  // Equal betweenness by id as a number: 9 before 10; no one without paths.
  EXPECT_EQ(d["bridges"], json::parse(R"(["11","9","10"])"));
  EXPECT_EQ(d["changes"], json::parse(R"({"first_run":false,"new_friends":["11"],
      "gone_friends":[{"id":"77","name":"Ушедший </script>"}],"new_ties":2,"ended_ties":1})"));
}

// The page reads the circles in this form, the numbers being the friends' "circle" values.
TEST(Details, CirclesGiveEachNumberItsCaptionAndColour) {
  // The exact text is searched for because parsing would hide the order of the members and the
  // line breaks around the list.
  const std::string element = details_element(example_graph(), Changes(), Settings());
  EXPECT_NE(element.find(",\n\"circles\":["
                         "{\"circle\":1,\"caption\":\"Кафедра\",\"colour\":\"#c0392b\"},"
                         "{\"circle\":2,\"caption\":\"Факультет\",\"colour\":\"#2e86c1\"},"
                         "{\"circle\":3,\"caption\":\"Университет\",\"colour\":\"#27ae60\"},"
                         "{\"circle\":4,\"caption\":\"Друзья\",\"colour\":\"#8e44ad\"}],\n"),
            std::string::npos)
      << element;
  const json d = parse_element(element);
  ASSERT_EQ(d["circles"].size(), 4u);
  // Every friend's circle is one of them.
  for (const auto& [id, f] : d["friends"].items()) {
    // Circle numbers start at 1 and list places at 0, so circle 4 must be found at place 3.
    const int circle = f["circle"];
    EXPECT_EQ(d["circles"][circle - 1]["circle"], circle) << id;
  }
}

TEST(Details, FirstRunHasNothingNew) {
  Changes changes;  // nothing to compare with
  changes.note = "Сравнивать не с чем";
  const json d = parse_element(details_element(example_graph(), changes, Settings()));
  EXPECT_EQ(d["changes"], json::parse(R"({"first_run":true,"new_friends":[],
      "gone_friends":[],"new_ties":0,"ended_ties":0})"));
  for (const auto& [id, f] : d["friends"].items()) EXPECT_EQ(f["new"], false) << id;

  // With the user alone the containers must still be there as {} and [], since a JSON null would
  // not compare equal to either.
  FriendGraph alone;
  alone.nodes.push_back(friend_node("1", 0, -1, 0));
  const json empty = parse_element(details_element(alone, changes, Settings()));
  EXPECT_EQ(empty["friends"], json::object());
  EXPECT_EQ(empty["communities"], json::array());
  EXPECT_EQ(empty["bridges"], json::array());
}

}  // namespace
}  // namespace krugovid
