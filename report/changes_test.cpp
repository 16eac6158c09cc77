#include "report/changes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/graph_ties.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::graphml_text;
using testing::IdPair;
using testing::set_ties;
using testing::tie_ids;

GraphNode node(std::string id, std::string name, int circle) {
  GraphNode n;
  n.id = std::move(id);
  n.name = std::move(name);
  n.circle = circle;
  return n;
}

FriendGraph graph(std::vector<GraphNode> friends, std::vector<IdPair> ties) {
  FriendGraph g;
  g.nodes.push_back(node("1", "Я Сам", 0));
  for (GraphNode& n : friends) g.nodes.push_back(std::move(n));
  set_ties(g, ties);
  return g;
}

TEST(Changes, ComparesFriendsTiesAndCirclesById) {
  const FriendGraph before = graph({node("11", "Анна", 1), node("12", "Борис", 2),
                                    node("13", "Вера", 4), node("14", "Глеб Старый", 3)},
                                   {{"11", "12"}, {"12", "13"}, {"13", "14"}});
  // 13 is gone, 15 is new, 12 moved inwards, 14 was renamed and stayed, 11 moved outwards.
  const FriendGraph after = graph({node("11", "Анна", 2), node("12", "Борис", 1),
                                   node("14", "Глеб Новый", 3), node("15", "Дина", 4)},
                                  {{"11", "12"}, {"11", "15"}, {"14", "15"}});
  const Changes c = compare_graphs(before, after);
  EXPECT_TRUE(c.compared);
  EXPECT_EQ(c.new_friends, std::vector<std::string>{"Дина"});
  EXPECT_EQ(c.gone_friends, std::vector<std::string>{"Вера"});
  EXPECT_EQ(c.new_friend_ids, std::vector<std::string>{"15"});
  EXPECT_EQ(c.gone_friend_ids, std::vector<std::string>{"13"});
  EXPECT_EQ(c.new_ties, (std::vector<IdPair>{{"Анна", "Дина"}, {"Глеб Новый", "Дина"}}));
  // Ended ties use the names the previous file gave, the gone friend's among them.
  EXPECT_EQ(c.ended_ties, (std::vector<IdPair>{{"Борис", "Вера"}, {"Вера", "Глеб Старый"}}));
  ASSERT_EQ(c.circle_changes.size(), 2u);
  EXPECT_EQ(c.circle_changes[0].name, "Анна");
  EXPECT_EQ(c.circle_changes[0].from, 1);
  EXPECT_EQ(c.circle_changes[0].to, 2);
  EXPECT_EQ(c.circle_changes[1].name, "Борис");
  EXPECT_EQ(c.circle_changes[1].from, 2);
  EXPECT_EQ(c.circle_changes[1].to, 1);

  const Changes none = compare_graphs(after, after);
  EXPECT_TRUE(none.new_friends.empty() && none.gone_friends.empty() && none.new_ties.empty() &&
              none.ended_ties.empty() && none.circle_changes.empty());
}

TEST(Changes, TextListsEachKindWithItsCount) {
  const FriendGraph before = graph({node("11", "Анна", 1), node("13", "Вера", 4)}, {{"11", "13"}});
  const FriendGraph after = graph({node("11", "Анна", 3), node("15", "Дина", 4)}, {{"11", "15"}});
  EXPECT_EQ(changes_text(compare_graphs(before, after)),
            "Изменения с прошлого запуска\n"
            "\nНовые друзья: 1\n  Дина\n"
            "\nБольше не в друзьях: 1\n  Вера\n"
            "\nНовые общие связи: 1\n  Анна — Дина\n"
            "\nПрерванные общие связи: 1\n  Анна — Вера\n"
            "\nСменили круг: 1\n  Анна: Кафедра → Университет\n");

  Changes skipped;
  skipped.note = "Сравнивать не с чем: прошлого файла friends.graphml нет.";
  EXPECT_EQ(changes_text(skipped), skipped.note + "\n");
}

GraphNode unread(std::string id, std::string name) {
  GraphNode n = node(std::move(id), std::move(name), 4);  // no circle known: the outer one
  n.page_read = false;
  return n;
}

// Pages missing in one run: what that run could not read of a friend (its circle, its own
// list) is no change. Its ties that the other friends' lists show still count.
TEST(Changes, FriendsUnreadInEitherRunChangeNoCircleAndEndNoTie) {
  // 12 and 13 lose their pages this run; 14 had lost its pages the last run.
  const FriendGraph before =
      graph({node("11", "Анна", 1), node("12", "Борис", 2), node("13", "Вера", 1),
             unread("14", "Глеб"), node("15", "Дина", 2)},
            {{"11", "12"}, {"12", "13"}, {"11", "15"}, {"11", "13"}, {"13", "15"}});
  const FriendGraph after =
      graph({node("11", "Анна", 1), unread("12", "Борис"), unread("13", "Вера"),
             node("14", "Глеб", 2), node("15", "Дина", 3)},
            // 11's list still names 12; 14's list is read at last.
            {{"11", "12"}, {"11", "14"}, {"14", "15"}});
  const Changes c = compare_graphs(before, after);
  EXPECT_TRUE(c.new_friends.empty());
  EXPECT_TRUE(c.gone_friends.empty());
  // 11-15 ended: both lists were read both times. 13-15, 11-13, 12-13 are unknown now;
  // 11-14 and 14-15 may have stood the last time.
  EXPECT_EQ(c.ended_ties, (std::vector<IdPair>{{"Анна", "Дина"}}));
  EXPECT_TRUE(c.new_ties.empty());
  ASSERT_EQ(c.circle_changes.size(), 1u);  // Дина; not Борис, Вера or Глеб
  EXPECT_EQ(c.circle_changes[0].name, "Дина");
  EXPECT_EQ(c.unread_now, (std::vector<std::string>{"Борис", "Вера"}));
  EXPECT_EQ(c.unread_before, (std::vector<std::string>{"Глеб"}));
  EXPECT_EQ(changes_text(c),
            "Изменения с прошлого запуска\n"
            "\nНовые друзья: 0\n"
            "\nБольше не в друзьях: 0\n"
            "\nНовые общие связи: 0\n"
            "\nПрерванные общие связи: 1\n  Анна — Дина\n"
            "\nСменили круг: 1\n  Дина: Факультет → Университет\n"
            "\nНе прочитаны в этот раз: 2\n  Борис\n  Вера\n"
            "\nНе прочитаны в прошлый раз: 1\n  Глеб\n");

  // A new friend unread at once is new all the same; a gone friend's ties end with it.
  const Changes d =
      compare_graphs(graph({unread("12", "Борис"), node("13", "Вера", 1)}, {{"12", "13"}}),
                     graph({node("13", "Вера", 1), unread("16", "Ева")}, {{"13", "16"}}));
  EXPECT_EQ(d.new_friends, std::vector<std::string>{"Ева"});
  EXPECT_EQ(d.gone_friends, std::vector<std::string>{"Борис"});
  EXPECT_EQ(d.new_ties, (std::vector<IdPair>{{"Вера", "Ева"}}));
  EXPECT_EQ(d.ended_ties, (std::vector<IdPair>{{"Борис", "Вера"}}));
}

// A name writes no line of its own into changes.txt, and friends of one name are told apart by
// id wherever they stand, whichever run gave the name.
TEST(Changes, NamesStayOnTheirLineAndNamesakesCarryTheirIds) {
  const std::string forged = "Анна\n\nНовые друзья: 1\n  Никто\r\x01";
  const FriendGraph before =
      graph({node("11", "Анна Егорова", 4), node("12", forged, 1), node("13", "Пётр", 1)},
            {{"11", "12"}});
  const FriendGraph after = graph({node("11", "Анна Егорова", 2), node("12", forged, 1),
                                   node("14", "Анна Егорова", 4), node("15", "Анна\tЕгорова", 3)},
                                  {{"12", "14"}});
  const Changes c = compare_graphs(before, after);
  const std::string text = changes_text(c);
  EXPECT_EQ(text,
            "Изменения с прошлого запуска\n"
            "\nНовые друзья: 2\n  Анна Егорова (id 14)\n  Анна Егорова (id 15)\n"
            "\nБольше не в друзьях: 1\n  Пётр\n"
            "\nНовые общие связи: 1\n"
            "  Анна  Новые друзья: 1   Никто   — Анна Егорова (id 14)\n"
            "\nПрерванные общие связи: 1\n"
            "  Анна  Новые друзья: 1   Никто   — Анна Егорова (id 11)\n"
            "\nСменили круг: 1\n  Анна Егорова (id 11): Друзья → Факультет\n");
  // The new friends' ids stand beside their labels, for the map's details.
  EXPECT_EQ(c.new_friend_ids, (std::vector<std::string>{"14", "15"}));
}

TEST(Changes, ReadsBackWhatTheExportWrote) {
  testing::TempDir dir;
  FriendGraph written =
      graph({node("11", "Анна <&> \"Ю\"", 1), node("12", "Борис\tБ", 2), node("13", "", 4)},
            {{"11", "12"}, {"12", "13"}});
  written.nodes[1].university = "МГУ";
  written.nodes[3].page_read = false;
  testing::write_file(dir.path() / "friends.graphml", graphml_text(written));

  const PreviousGraph read = read_previous_graph(dir.path() / "friends.graphml", "1");
  ASSERT_TRUE(read.graph) << read.note;
  ASSERT_EQ(read.graph->nodes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.graph->nodes[i].id, written.nodes[i].id);
    EXPECT_EQ(read.graph->nodes[i].name, written.nodes[i].name);
    EXPECT_EQ(read.graph->nodes[i].circle, written.nodes[i].circle);
    EXPECT_EQ(read.graph->nodes[i].page_read, written.nodes[i].page_read);
  }
  EXPECT_EQ(tie_ids(*read.graph), tie_ids(written));
}

// GraphML written by other tools: edges before their nodes, the user not first, text in
// pieces, keys declared with other ids, and an edge that is no mutual tie.
TEST(Changes, ReadsGraphmlInOtherShapes) {
  const std::string ns = "xmlns=\"http://graphml.graphdrawing.org/xmlns\"";
  const std::string keys =
      "<key id=\"k0\" for=\"node\" attr.name=\"name\"/>"
      "<key id=\"k1\" for=\"node\" attr.name=\"circle\"/>"
      "<key id=\"k2\" for=\"edge\" attr.name=\"kind\"/>";
  const auto edge = [](std::string a, std::string b, std::string kind) {
    return "<edge source=\"" + a + "\" target=\"" + b + "\"><data key=\"k2\">" + kind +
           "</data></edge>";
  };
  const std::string file =
      "<?xml version=\"1.0\"?><graphml " + ns + ">" + keys + "<graph>" +
      edge("12", "11", "mutual") + edge("1", "12", "friend") +
      edge("13", "12", "mu<![CDATA[tual]]>") +
      "<node id=\"12\"><data key=\"k0\">Бо<b>рис</b> &amp; <![CDATA[<Б>]]></data>"
      "<data key=\"k1\">2</data></node>"
      "<node id=\"11\"><data key=\"k1\">1</data><data key=\"k0\">Анна</data></node>"
      "<node id=\"1\"><data key=\"k1\">0</data></node>"
      "<node id=\"13\"><data key=\"k1\">4</data></node>" +
      edge("11", "12", "mutual") + "</graph></graphml>";
  testing::TempDir dir;
  testing::write_file(dir.path() / "friends.graphml", file);
  const PreviousGraph read = read_previous_graph(dir.path() / "friends.graphml", "1");
  ASSERT_TRUE(read.graph) << read.note;
  std::vector<std::string> nodes;
  for (const GraphNode& n : read.graph->nodes)
    nodes.push_back(n.id + " " + n.name + " " + std::to_string(n.circle));
  EXPECT_EQ(nodes, (std::vector<std::string>{"1  0", "12 Борис & <Б> 2", "11 Анна 1", "13  4"}));
  EXPECT_EQ(tie_ids(*read.graph), (std::vector<IdPair>{{"11", "12"}, {"12", "13"}}));
}

// Our own export with a document type put in front of its root: `subset` is the document
// type's internal subset, and every "Анна" becomes `name`.
std::string with_doctype(const std::string& ours, const std::string& subset,
                         const std::string& name) {
  std::string planted = ours;
  planted.insert(planted.find("<graphml"), "<!DOCTYPE graphml" + subset + ">\n");
  planted.replace(planted.find("Анна"), std::string("Анна").size(), name);
  return planted;
}

TEST(Changes, PreviousFilesThatCannotBeComparedGiveAOneLineNote) {
  const std::string ours = graphml_text(graph({node("11", "Анна", 1)}, {}));
  const std::string ns = "xmlns=\"http://graphml.graphdrawing.org/xmlns\"";
  // Well past the reader's first 64 KB: libxml2 gives up on a later piece.
  FriendGraph in_ascii_up_to_anna{{node("1", "I", 0)}, {}};
  for (int i = 0; i < 1000; ++i)
    in_ascii_up_to_anna.nodes.push_back(node(std::to_string(100 + i), "Friend", 1));
  in_ascii_up_to_anna.nodes.push_back(node("11", "Анна", 1));
  std::string in_utf7 = graphml_text(in_ascii_up_to_anna);
  in_utf7.replace(0, in_utf7.find("<graphml"), "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n");
  std::string many_references;
  for (int i = 0; i < 200; ++i) many_references += "&big;";
  struct {
    std::string label;
    std::optional<std::string> bytes;  // none: no file; "/": a folder, "|": a pipe, "@": a link
    std::string note_starts;
  } cases[] = {
      {"missing", std::nullopt, "Сравнивать не с чем: прошлого файла"},
      {"a folder", "/", "Сравнения нет: прошлый файл friends.graphml не читается"},
      {"a pipe that never ends", "|",
       "Сравнения нет: прошлый файл friends.graphml не читается (это не обычный файл)"},
      {"a link to a good export", "@",
       "Сравнения нет: прошлый файл friends.graphml не читается (это не обычный файл)"},
      {"empty", "", "Сравнения нет: прошлый файл friends.graphml не читается"},
      {"not XML", "\x89PNG\r\n", "Сравнения нет: прошлый файл friends.graphml не читается"},
      {"cut short", ours.substr(0, ours.size() / 2),
       "Сравнения нет: прошлый файл friends.graphml не читается"},
      {"other XML", "<gexf xmlns=\"http://www.gexf.net/1.2draft\"/>",
       "Сравнения нет: прошлый файл friends.graphml не из krugovid"},
      {"GraphML without circles",
       "<graphml " + ns + "><graph><node id=\"1\"/><node id=\"2\"/></graph></graphml>",
       "Сравнения нет: прошлый файл friends.graphml не из krugovid"},
      {"GraphML without namespace", "<graphml><graph/></graphml>",
       "Сравнения нет: прошлый файл friends.graphml не из krugovid"},
      {"another user's", graphml_text(FriendGraph{{node("2", "Другой", 0)}, {}}),
       "Сравнения нет: прошлый файл friends.graphml не из krugovid или не этой страницы "
       "(другой пользователь, id 2)"},
      {"a tie to no node",
       "<graphml " + ns +
           "><key id=\"c\" for=\"node\" attr.name=\"circle\"/><key id=\"k\" for=\"edge\" "
           "attr.name=\"kind\"/><graph><node id=\"1\"><data key=\"c\">0</data></node>"
           "<edge source=\"1\" target=\"9\"><data key=\"k\">mutual</data></edge>"
           "</graph></graphml>",
       "Сравнения нет: прошлый файл friends.graphml не из krugovid или не этой страницы (ребро "
       "к узлу 9, которого нет)"},
      {"entity bomb",
       "<!DOCTYPE g [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<graphml " +
           ns +
           "><key id=\"n\" for=\"node\" attr.name=\"name\"/><graph><node id=\"x\">"
           "<data key=\"n\">&b;&b;</data></node></graph></graphml>",
       "Сравнения нет: прошлый файл friends.graphml не из krugovid"},
      {"an id that breaks the line",
       "<graphml " + ns + "><graph><node id=\"9&#10;отчёт: /tmp/x\"/></graph></graphml>",
       "Сравнения нет: прошлый файл friends.graphml не из krugovid или не этой страницы (узел 9 "
       "отчёт: /tmp/x без круга)."},
      // A large entity named many times in one name: nothing of it is ever expanded.
      {"an internal entity in our export",
       with_doctype(ours, " [<!ENTITY big \"" + std::string(10000, 'x') + "\">]", many_references),
       "Сравнения нет: прошлый файл friends.graphml не из krugovid или не этой страницы (в нём "
       "есть DOCTYPE, а krugovid его не пишет)."},
      {"a document type alone", with_doctype(ours, " SYSTEM \"graphml.dtd\"", "Анна"),
       "Сравнения нет: прошлый файл friends.graphml не из krugovid или не этой страницы (в нём "
       "есть DOCTYPE, а krugovid его не пишет)."},
      // libxml2 stops at the first byte its encoding cannot take, past the user's node, and
      // reports it past the parser's own handler.
      {"an encoding its bytes do not follow", in_utf7,
       "Сравнения нет: прошлый файл friends.graphml не читается (байты не в той кодировке, что "
       "в нём названа)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const fs::path file = dir.path() / "friends.graphml";
    if (c.bytes == "/") {
      fs::create_directory(file);
    } else if (c.bytes == "|") {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    } else if (c.bytes == "@") {
      testing::write_file(dir.path() / "elsewhere", ours);
      fs::create_symlink(dir.path() / "elsewhere", file);
    } else if (c.bytes) {
      testing::write_file(file, *c.bytes);
    }
    ::testing::internal::CaptureStderr();
    const PreviousGraph read = read_previous_graph(file, "1");
    // The note is all the user sees of it: nothing of libxml2's reaches the terminal.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(read.graph);
    EXPECT_TRUE(read.note.starts_with(c.note_starts)) << read.note;
    EXPECT_EQ(read.note.find('\n'), std::string::npos) << read.note;
  }
}

}  // namespace
}  // namespace krugovid
