#include "report/report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "access/data_holder.h"
#include "access/file_error.h"
#include "access/session.h"
#include "pages/text.h"
#include "report/builtin_head_page.h"
#include "report/report_page.h"
#include "testing/local_server.h"
#include "testing/test_world.h"
#include "testing/tls_capture_server.h"

namespace krugovid {
namespace {

namespace fs = std::filesystem;
using testing::CannedAnswer;
using testing::CapturedRequest;
using testing::read_file;
using testing::write_file;

const std::string kHead =
    "<html><head><meta charset=\"utf-8\">\n<script>\nfunction Person(n, i, x, y, l, f) {}\n";

const std::string kBodyEnd = "</textarea>\n";

// The three friends of one department, a companion server on localhost that trusts nobody's
// cookies, and the settings of a run against it.
struct RunWorld {
  RunWorld() {
    testing::add_three_friends(world.site);
    world.site.person("202").icq = "123456";
    settings = world.settings;
    settings.companion_base = companion.base();
    settings.ca_file = krugovid::testing::test_certificates().ca_cert;
  }

  ~RunWorld() { released = true; }

  std::unique_ptr<FineImageProducer> builder(int upload = 1, ProgressCallback callback = nullptr) {
    return world.builder("1", upload, std::move(callback));
  }

  testing::ReportWorld world;
  std::atomic<int> head_status{200};
  std::atomic<int> upload_status{200};

  // The answer to this target waits until the world ends (at most 20 seconds).
  std::string slow_target;
  std::atomic<bool> released{false};
  testing::TlsCaptureServer companion{
      krugovid::testing::test_certificates().server_cert,
      krugovid::testing::test_certificates().server_key, [this](const CapturedRequest& r) {
        for (int i = 0; r.target == slow_target && !released && i < 400; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (r.target == "/head.html") return CannedAnswer{head_status, kHead};
        if (r.target == "/upload.cgi") return CannedAnswer{upload_status, "thanks"};
        return CannedAnswer{404, ""};
      }};
  Settings settings;
};

std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find(from);
  if (start == std::string::npos) return "<missing " + from + ">";
  const size_t end = text.find(to, start + from.size());
  if (end == std::string::npos) return "<missing " + to + ">";
  return text.substr(start + from.size(), end - start - from.size());
}

TEST(DrawCircle, CompleteRunWritesPageUploadAndContactList) {
  RunWorld w;
  auto fip = w.builder();
  ASSERT_EQ(draw_circle(*fip, w.settings), BuildOutcome::completed);

  EXPECT_FALSE(fs::exists("tmp"));
  const std::string page = read_file("result.html");
  ASSERT_TRUE(page.starts_with(kHead));
  const std::string body = page.substr(kHead.size());
  EXPECT_EQ(body.find('\r'), std::string::npos);

  const auto requests = w.companion.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /head.html");
  EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /upload.cgi");
  for (const auto& r : requests) EXPECT_FALSE(r.has_header("Cookie")) << r.head;
  // What was uploaded is the body of the page.
  const std::string& post = requests[1].body;
  const std::string file_head = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  ASSERT_NE(post.find(file_head), std::string::npos) << post.substr(0, 600);
  EXPECT_EQ(post.substr(post.find(file_head) + file_head.size(), body.size()), body);

  EXPECT_TRUE(body.starts_with("my_name='Имя Фамилия';\npersons={'")) << body.substr(0, 100);
  EXPECT_NE(body.find("'dummy':'dummy'\n};</script></script>\n"
                      "<div id=\"group0\" style=\"width:1200px;height:1200px;\">"
                      "<canvas id=\"canvas\" width=1200px height=1200px></canvas> \n"
                      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:550}\">"
                      "Кафедра</div>\n"
                      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:400}\">"
                      "Факультет</div>\n"
                      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:250}\">"
                      "Университет</div>\n"
                      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:100}\">"
                      "Друзья</div>\n"
                      "</div>\n<table id='group3' "),
            std::string::npos);
  // The sections in their order.
  size_t last = 0;
  for (const char* piece :
       {"<table id='group3' ", "</td></tr></table><table id='group4' ",
        "</td></tr></table><table id='group5' ", "</table><table id='group6' ",
        "</td></tr></table><div id='group1' style=\"{position:absolute; top:50px; "
        "display:none;};\">\n<h2>Статистика</h2>\n"}) {
    const size_t at = body.find(piece, last);
    EXPECT_NE(at, std::string::npos) << piece;
    last = at;
  }
  // The statistics block twice, the second time as the text area's text.
  const std::string first =
      between(body, "display:none;};\">\n",
              "<div style=\"{display:none; position:absolute; top:50px;};\" id='group2'>\n"
              "<textarea cols=100 rows=32 readonly>\n<div id='group1'>\n");
  EXPECT_TRUE(first.starts_with("<h2>Статистика</h2>\nВсего друзей: 3<br>\n")) << first;
  EXPECT_TRUE(first.ends_with("</table>\n</div>\n")) << first;
  EXPECT_TRUE(body.ends_with("<div id='group1'>\n" + first + kBodyEnd));

  EXPECT_EQ(read_file("icqnumbers.clb"), utf8_to_cp1251("АСВК;123456;Имя2 Фамилия2;;;\n"));
}

// What a browser puts into a text area's value: the character references decoded.
std::string text_area_value(const std::string& markup) {
  const std::pair<std::string, char> references[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string value;
  for (size_t i = 0; i < markup.size();) {
    bool decoded = false;
    for (const auto& [reference, c] : references) {
      if (markup.compare(i, reference.size(), reference) == 0) {
        value += c;
        i += reference.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) value += markup[i++];
  }
  return value;
}

TEST(DrawCircle, TextAreaValueIsTheStatisticsMarkupItself) {
  RunWorld w;
  // Names a hostile friend might choose; the statistics block lists every friend.
  w.world.site.person("202").name = "Tom&amp;Jerry <img/src=x/onerror=alert(1)>";
  w.world.site.person("303").name = "Имя3 &lt;script&gt;";
  auto fip = w.builder(0);
  ASSERT_EQ(draw_circle(*fip, w.settings), BuildOutcome::completed);
  const std::string body = read_file("result.html").substr(kHead.size());
  const std::string block = between(body, "display:none;};\">\n", "<div style=");
  ASSERT_NE(block.find("&lt;img/src=x/onerror=alert(1)&gt;"), std::string::npos) << block;
  const std::string area = between(body, "<textarea cols=100 rows=32 readonly>\n", kBodyEnd);
  EXPECT_EQ(text_area_value(area), "<div id='group1'>\n" + block);
}

TEST(DrawCircle, ClearedUploadBoxSendsNothing) {
  RunWorld w;
  auto fip = w.builder(0);
  ASSERT_EQ(draw_circle(*fip, w.settings), BuildOutcome::completed);
  const auto requests = w.companion.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/head.html");
  EXPECT_FALSE(fs::exists("tmp"));
  EXPECT_TRUE(read_file("result.html").ends_with(kBodyEnd));
  EXPECT_TRUE(fs::exists("icqnumbers.clb"));
}

TEST(DrawCircle, FailedUploadKeepsPageAndWorkingFileButWritesNoContactList) {
  RunWorld w;
  w.upload_status = 500;
  auto fip = w.builder();
  EXPECT_THROW((void)draw_circle(*fip, w.settings), RequestError);
  const std::string body = read_file("tmp");
  EXPECT_TRUE(body.ends_with(kBodyEnd));
  EXPECT_EQ(read_file("result.html"), kHead + body);
  EXPECT_FALSE(fs::exists("icqnumbers.clb"));
}

TEST(DrawCircle, FailedHeaderRequestLeavesTheReportPageEmpty) {
  struct {
    const char* why;
    std::string ca_file;
    bool https;
    int head_status;
  } cases[] = {
      {"untrusted certificate", "", true, 200},
      {"not https", krugovid::testing::test_certificates().ca_cert, false, 200},
      {"answered 404", krugovid::testing::test_certificates().ca_cert, true, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunWorld w;
    write_file("result.html", "old page");
    w.head_status = c.head_status;
    w.settings.ca_file = c.ca_file;
    if (!c.https) w.settings.companion_base = "http" + w.companion.base().substr(5);
    auto fip = w.builder();
    EXPECT_THROW((void)draw_circle(*fip, w.settings), RequestError);
    EXPECT_EQ(read_file("result.html"), "");
    // The graph files came before the companion was asked.
    EXPECT_NE(read_file("friends.graphml").find("<node id=\"303\">"), std::string::npos);
    EXPECT_NE(read_file("friends.gexf").find("<node id=\"303\""), std::string::npos);
    EXPECT_TRUE(read_file("tmp").ends_with(kBodyEnd));
    EXPECT_FALSE(fs::exists("icqnumbers.clb"));
    for (const auto& r : w.companion.requests()) EXPECT_NE(r.target, "/upload.cgi");
  }
}

TEST(DrawCircle, CompanionThatStallsIsGivenUpAndFailsTheRun) {
  for (const std::string target : {"/head.html", "/upload.cgi"}) {
    SCOPED_TRACE(target);
    RunWorld w;
    w.slow_target = target;
    w.settings.stall_timeout = 1;
    auto fip = w.builder();
    try {
      (void)draw_circle(*fip, w.settings);
      FAIL() << "no RequestError";
    } catch (const RequestError& e) {
      EXPECT_NE(std::string(e.what()).find("too slow"), std::string::npos) << e.what();
    }
    const std::string body = read_file("tmp");
    EXPECT_TRUE(body.ends_with(kBodyEnd));
    // A page is written whole or not at all.
    EXPECT_EQ(read_file("result.html"), target == "/head.html" ? "" : kHead + body);
    EXPECT_FALSE(fs::exists("icqnumbers.clb"));
  }
}

TEST(DrawCircle, StopLeavesAnEmptyWorkingFileAndEarlierFiles) {
  RunWorld w;
  write_file("result.html", "old page");
  write_file("icqnumbers.clb", "old list");
  write_file("friends.graphml", "old graph");
  auto fip = w.builder();
  fip->exit = true;
  EXPECT_EQ(draw_circle(*fip, w.settings), BuildOutcome::stopped);
  ASSERT_TRUE(fs::exists("tmp"));
  EXPECT_EQ(read_file("tmp"), "");
  EXPECT_EQ(read_file("result.html"), "old page");
  EXPECT_EQ(read_file("icqnumbers.clb"), "old list");
  EXPECT_EQ(read_file("friends.graphml"), "old graph");
  EXPECT_FALSE(fs::exists("friends.gexf"));
  EXPECT_TRUE(w.companion.requests().empty());
}

TEST(DrawCircle, WorkingFileThatCannotBeCreatedStopsBeforeAnyRead) {
  RunWorld w;
  write_file("result.html", "old page");
  auto fip = w.builder();
  const int requests = w.world.site.requests;
  fs::create_directory("tmp");
  EXPECT_THROW((void)draw_circle(*fip, w.settings), FileError);
  EXPECT_EQ(w.world.site.requests, requests);
  EXPECT_EQ(read_file("result.html"), "old page");
  EXPECT_FALSE(fs::exists("icqnumbers.clb"));
}

TEST(DrawCircle, GraphFileThatCannotBeWrittenFailsTheRunBeforeTheReport) {
  RunWorld w;
  write_file("result.html", "old page");
  fs::create_directory("friends.gexf");  // a folder in the file's place
  auto fip = w.builder();
  EXPECT_THROW((void)draw_circle(*fip, w.settings), FileError);
  EXPECT_EQ(read_file("result.html"), "old page");
  EXPECT_TRUE(w.companion.requests().empty());
  EXPECT_FALSE(fs::exists("icqnumbers.clb"));
}

TEST(DrawCircle, ChangesSinceThePreviousRunAreToldAndTheExportReplaced) {
  RunWorld w;
  write_file("friends.graphml", "<html>not ours</html>");
  RunRecord first;
  ASSERT_EQ(draw_circle(*w.builder(0), w.settings, &first), BuildOutcome::completed);
  EXPECT_FALSE(first.changes.compared);
  EXPECT_TRUE(read_file("changes.txt").starts_with("Сравнения нет: прошлый файл friends.graphml"))
      << read_file("changes.txt");
  EXPECT_EQ(first.mutual_ties, 2u);  // 101-202 and 101-303

  // 303 leaves, 404 comes (tied to 202), 202 moves to another faculty and drops 101.
  testing::FakeSiteCache& site = w.world.site;
  site.person("1").friends = {"101", "202", "404"};
  site.person("202").faculty = "Физфак";
  site.person("202").dept = "ОФ";
  site.person("202").friends = {"1", "404"};
  site.person("101").friends = {"1", "202"};
  testing::FakeProfile newcomer;
  newcomer.id = "404";
  newcomer.name = "Новый Друг";
  newcomer.friends = {"1", "202"};
  site.add(newcomer);
  fs::remove_all("data");  // as --reload does: the cached pages would show the old network
  RunRecord second;
  ASSERT_EQ(draw_circle(*w.builder(0), w.settings, &second), BuildOutcome::completed);
  ASSERT_TRUE(second.changes.compared);
  EXPECT_EQ(read_file("changes.txt"),
            "Изменения с прошлого запуска\n"
            "\nНовые друзья: 1\n  Новый Друг\n"
            "\nБольше не в друзьях: 1\n  Имя3 Фамилия3\n"
            "\nНовые общие связи: 1\n  Имя2 Фамилия2 — Новый Друг\n"
            "\nПрерванные общие связи: 1\n  Имя1 Фамилия1 — Имя3 Фамилия3\n"
            "\nСменили круг: 1\n  Имя2 Фамилия2: Кафедра → Университет\n");
  // 101 still lists 202, so their tie holds although 202 no longer lists 101.
  EXPECT_EQ(second.mutual_ties, 2u);
  EXPECT_NE(read_file("friends.graphml").find("<node id=\"404\">"), std::string::npos);
  EXPECT_EQ(read_file("friends.graphml").find("<node id=\"303\">"), std::string::npos);
  for (const auto& entry : fs::directory_iterator("."))
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

TEST(DrawCircle, FailedFriendReadLeavesTheWorkingFileEmpty) {
  RunWorld w;
  write_file("result.html", "old page");
  auto fip = w.builder();
  w.world.site.profiles_offline = true;
  EXPECT_THROW((void)draw_circle(*fip, w.settings), DownloadError);
  EXPECT_EQ(read_file("tmp"), "");
  EXPECT_EQ(read_file("result.html"), "old page");
  EXPECT_TRUE(w.companion.requests().empty());
}

TEST(DrawCircle, FailedFreshProfileReadKeepsTheBodySoFar) {
  RunWorld w;
  write_file("result.html", "old page");
  // Once every friend is read, their stored profiles go and the site stops answering.
  auto fip = w.builder(1, [&w](int num, int total) {
    if (num != total) return;
    for (const char* id : {"101", "202", "303"}) fs::remove(fs::path("data") / id / "profile.html");
    w.world.site.profiles_offline = true;
  });
  EXPECT_THROW((void)draw_circle(*fip, w.settings), DownloadError);
  const std::string body = read_file("tmp");
  EXPECT_TRUE(body.starts_with("my_name='Имя Фамилия';\n")) << body;
  EXPECT_TRUE(body.ends_with("Друзья</div>\n</div>\n")) << body;
  EXPECT_EQ(read_file("result.html"), "old page");
  EXPECT_TRUE(w.companion.requests().empty());
}

TEST(DrawCircle, UnwritableContactListFailsAfterTheReport) {
  RunWorld w;
  fs::create_directory("icqnumbers.clb");
  auto fip = w.builder();
  EXPECT_THROW((void)draw_circle(*fip, w.settings), FileError);
  EXPECT_TRUE(read_file("result.html").ends_with(kBodyEnd));
  EXPECT_FALSE(fs::exists("tmp"));
  EXPECT_EQ(w.companion.requests().size(), 2u);
}

TEST(DrawCircle, LinksAtOutputNamesAreReplacedNotFollowed) {
  RunWorld w;
  const char* outputs[] = {"tmp", "result.html", "icqnumbers.clb"};
  for (const std::string name : outputs) {
    write_file("victim-" + name, "keep me");
    fs::create_symlink(fs::absolute("victim-" + name), name);
  }
  auto fip = w.builder(0);
  ASSERT_EQ(draw_circle(*fip, w.settings), BuildOutcome::completed);
  for (const std::string name : outputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file("victim-" + name), "keep me");
    if (name != "tmp") {
      EXPECT_FALSE(fs::is_symlink(name));
    }
  }
  EXPECT_TRUE(read_file("result.html").ends_with(kBodyEnd));
  EXPECT_FALSE(fs::exists(fs::symlink_status("tmp")));
  EXPECT_EQ(read_file("icqnumbers.clb"), utf8_to_cp1251("АСВК;123456;Имя2 Фамилия2;;;\n"));
}

TEST(ReportPage, LineEndsFollowThePlatform) {
  struct {
    std::string in;
    std::string line_end;
    std::string expect;
  } cases[] = {
      {"a\nb\n", "\n", "a\nb\n"},
      {"a\nb\n", "\r\n", "a\r\nb\r\n"},
      {"\n\n", "\r\n", "\r\n\r\n"},
      {"no end", "\r\n", "no end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(with_line_ends(c.in, c.line_end), c.expect);
  }
}

// The page krugovid carries is the one companion/web builds, byte for byte, and keeps the
// contract the body relies on.
TEST(BuiltinHeadPage, IsTheBuiltPageEndingInsideAnOpenScript) {
  const std::string page(builtin_head_page());
  const fs::path built = fs::path(std::getenv("KRUGOVID_BIN_DIR")) / ".." / "report" / "head.html";
  EXPECT_EQ(page, read_file(built));
  EXPECT_TRUE(page.ends_with("<script>\n"));
  EXPECT_NE(page.find("Person"), std::string::npos);
}

}  // namespace
}  // namespace krugovid
