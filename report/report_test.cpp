#include "report/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "access/data_holder.h"
#include "access/file_error.h"
#include "access/session.h"
#include "access/stop.h"
#include "pages/text.h"
#include "report/builtin_head_page.h"
#include "report/report_page.h"
#include "testing/fake_site.h"
#include "testing/faulty_files.h"
#include "testing/local_server.h"
#include "testing/processes.h"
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

  std::string file(const std::string& name) const { return world.file(name); }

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

// The temporary files in the folder, which a finished run, failed or not, leaves none of.
std::vector<std::string> parts_in(const fs::path& folder) {
  std::vector<std::string> parts;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".part-") != std::string::npos)
      parts.push_back(entry.path().filename().string());
  return parts;
}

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
  RunRecord record;
  ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder, &record), BuildOutcome::completed);
  // Where the companion serves what it took: the answer is not read, the id tells.
  EXPECT_EQ(record.report_address, w.companion.base() + "/reports/1");

  EXPECT_FALSE(fs::exists(w.file("tmp")));
  const auto [page, details] = testing::split_details(read_file(w.file("result.html")));
  ASSERT_TRUE(page.starts_with(kHead));
  ASSERT_FALSE(details.empty());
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

  EXPECT_EQ(read_file(w.file("icqnumbers.clb")), utf8_to_cp1251("АСВК;123456;Имя2 Фамилия2;;;\n"));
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
  ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder), BuildOutcome::completed);
  const std::string body = read_file(w.file("result.html")).substr(kHead.size());
  const std::string block = between(body, "display:none;};\">\n", "<div style=");
  ASSERT_NE(block.find("&lt;img/src=x/onerror=alert(1)&gt;"), std::string::npos) << block;
  const std::string area = between(body, "<textarea cols=100 rows=32 readonly>\n", kBodyEnd);
  EXPECT_EQ(text_area_value(area), "<div id='group1'>\n" + block);
}

TEST(DrawCircle, DetailsGoIntoTheLocalPageAlone) {
  RunWorld w;
  // Texts that would end the element or open a comment in it, were they not escaped: the
  // three share no place of study, so their community is named after 101, tied to both others.
  const std::string hostile = "</script><!--<script>alert(1)</script>&amp;";
  w.world.site.person("101").name = hostile;
  const char* universities[] = {"МГУ", "СПбГУ \"&\"", "НГУ"};
  for (int i = 0; i < 3; ++i) {
    testing::FakeProfile& p = w.world.site.person(std::to_string(101 * (i + 1)));
    p.univer = universities[i];
    p.faculty = p.dept = "";
  }
  auto fip = w.builder();
  ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder), BuildOutcome::completed);

  // The upload sends "tmp" as it was written: the body the page holds, without the details.
  const auto [page, details] = testing::split_details(read_file(w.file("result.html")));
  ASSERT_TRUE(page.starts_with(kHead));
  const std::string body = page.substr(kHead.size());
  EXPECT_TRUE(body.ends_with(kBodyEnd));
  EXPECT_EQ(body.find("krugovid-details"), std::string::npos);
  const auto requests = w.companion.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find(body), std::string::npos);
  EXPECT_EQ(requests[1].body.find("krugovid-details"), std::string::npos);

  // One element, ending the page, that nothing inside can end early.
  const std::string open = "<script type=\"application/json\" id=\"krugovid-details\">";
  ASSERT_TRUE(details.starts_with(open)) << details.substr(0, 100);
  ASSERT_TRUE(details.ends_with("</script>\n"));
  const std::string json_text = details.substr(open.size(), details.size() - open.size() - 10);
  EXPECT_EQ(json_text.find_first_of("<>&"), std::string::npos) << json_text;
  const nlohmann::json d = nlohmann::json::parse(json_text);
  EXPECT_EQ(d["profile_base"], "http://site.test/profile.php?id=");
  ASSERT_EQ(d["friends"].size(), 3u);
  EXPECT_EQ(d["friends"]["202"]["university"], "СПбГУ \"&\"");
  EXPECT_EQ(d["friends"]["101"]["circle"], 3);  // the user's university
  EXPECT_EQ(d["friends"]["202"]["circle"], 4);
  for (const char* id : {"101", "202", "303"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(d["friends"][id]["department"], "");
    EXPECT_EQ(d["friends"][id]["community"], 0);
    EXPECT_EQ(d["friends"][id]["page_read"], true);
    EXPECT_EQ(d["friends"][id]["new"], false);
  }
  // 101 is tied to both others, who are not tied to each other: every path runs through 101.
  EXPECT_EQ(d["friends"]["101"]["betweenness"], 1);
  EXPECT_EQ(d["bridges"], nlohmann::json::array({"101"}));
  EXPECT_EQ(d["communities"],
            nlohmann::json::array(
                {{{"name", "окружение: " + hostile}, {"size", 3}, {"colour", "#2880d8"}}}));
  EXPECT_EQ(d["changes"]["first_run"], true);
}

TEST(DrawCircle, ClearedUploadBoxSendsNothing) {
  RunWorld w;
  auto fip = w.builder(0);
  RunRecord record;
  ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder, &record), BuildOutcome::completed);
  const auto requests = w.companion.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/head.html");
  EXPECT_FALSE(fs::exists(w.file("tmp")));
  EXPECT_TRUE(testing::split_details(read_file(w.file("result.html"))).first.ends_with(kBodyEnd));
  EXPECT_TRUE(fs::exists(w.file("icqnumbers.clb")));
  EXPECT_EQ(record.report_address, "");
}

TEST(DrawCircle, FromTheCacheAloneTheBuiltInHeaderPageHeadsTheSameBody) {
  RunWorld w;
  auto fip = w.builder(0);
  ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder), BuildOutcome::completed);
  const std::string body =
      testing::split_details(read_file(w.file("result.html"))).first.substr(kHead.size());
  const size_t asked = w.companion.requests().size();

  w.settings.cache_only = true;
  auto again = w.builder(0);
  ASSERT_EQ(draw_circle(*again, w.settings, w.world.folder), BuildOutcome::completed);
  EXPECT_EQ(w.companion.requests().size(), asked);
  const auto [page, details] = testing::split_details(read_file(w.file("result.html")));
  EXPECT_EQ(page, std::string(builtin_head_page()) + body);
  EXPECT_FALSE(details.empty());
  EXPECT_TRUE(fs::exists(w.file("icqnumbers.clb")));
}

// Whatever goes wrong at the companion server, the report comes whole: headed by the copy of
// the header page krugovid carries when the server's cannot be had, with the contact list,
// and with what failed told in the run's record.
TEST(DrawCircle, CompanionInTroubleCostsNothingLocal) {
  const std::string ca = krugovid::testing::test_certificates().ca_cert;
  const struct {
    const char* why;
    std::string ca_file;
    bool https;
    int head_status, upload_status;
    std::string slow_target;
    const char* header_reason;  // empty: the server's header page heads the report
    const char* upload_reason;  // empty: the upload went through
  } cases[] = {
      {"upload answered 500", ca, true, 200, 500, "", "", "status 500"},
      {"header page answered 404", ca, true, 404, 200, "", "status 404", ""},
      {"untrusted certificate", "", true, 200, 200, "", "certificate", "certificate"},
      {"not https", ca, false, 200, 200, "", "must use https", "must use https"},
      {"upload stalls", ca, true, 200, 200, "/upload.cgi", "", "too slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunWorld w;
    write_file(w.file("result.html"), "old page");
    w.head_status = c.head_status;
    w.upload_status = c.upload_status;
    w.slow_target = c.slow_target;
    w.settings.stall_timeout = 1;
    w.settings.ca_file = c.ca_file;
    if (!c.https) w.settings.companion_base = "http" + w.companion.base().substr(5);
    auto fip = w.builder();
    RunRecord record;
    ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder, &record), BuildOutcome::completed);
    const std::string head = *c.header_reason ? std::string(builtin_head_page()) : kHead;
    const std::string page = read_file(w.file("result.html"));
    EXPECT_TRUE(page.starts_with(head)) << page.substr(0, 100);
    EXPECT_TRUE(testing::split_details(page).first.ends_with(kBodyEnd));
    EXPECT_FALSE(fs::exists(w.file("tmp")));
    EXPECT_EQ(read_file(w.file("icqnumbers.clb")),
              utf8_to_cp1251("АСВК;123456;Имя2 Фамилия2;;;\n"));
    for (const auto& [failure, reason] : {std::pair{&record.header_failure, c.header_reason},
                                          std::pair{&record.upload_failure, c.upload_reason}}) {
      SCOPED_TRACE(reason);
      ASSERT_EQ(failure->has_value(), *reason != '\0');
      if (*failure) {
        EXPECT_EQ((*failure)->server, "localhost");
        EXPECT_NE((*failure)->reason.find(reason), std::string::npos) << (*failure)->reason;
      }
    }
  }
}

// A stop while the companion is asked ends its request at once; what is local is written.
TEST(DrawCircle, StopDuringACompanionRequestEndsItAndKeepsTheLocalFiles) {
  for (const std::string target : {"/head.html", "/upload.cgi"}) {
    SCOPED_TRACE(target);
    RunWorld w;
    w.slow_target = target;
    auto fip = w.builder();
    const StopWatch watch(fip->exit);
    // Stopped once the slow request is on its way: after the graph files, and for the
    // upload after the header page.
    const size_t answered_before = target == "/head.html" ? 0 : 1;
    std::thread stopper([&fip, &w, answered_before] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while ((!fs::exists(w.file("friends.gexf")) ||
              w.companion.requests().size() < answered_before) &&
             std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      fip->exit = true;
    });
    RunRecord record;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(draw_circle(*fip, w.settings, w.world.folder, &record), BuildOutcome::stopped);
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(10));  // the companion would hold it for 20
    EXPECT_FALSE(record.header_failure);
    EXPECT_FALSE(record.upload_failure);
    EXPECT_TRUE(testing::split_details(read_file(w.file("result.html"))).first.ends_with(kBodyEnd));
    EXPECT_FALSE(fs::exists(w.file("tmp")));
    EXPECT_TRUE(fs::exists(w.file("icqnumbers.clb")));
  }
}

TEST(DrawCircle, StopLeavesAnEmptyWorkingFileAndEarlierFiles) {
  RunWorld w;
  write_file(w.file("result.html"), "old page");
  write_file(w.file("icqnumbers.clb"), "old list");
  write_file(w.file("friends.graphml"), "old graph");
  auto fip = w.builder();
  fip->exit = true;
  EXPECT_EQ(draw_circle(*fip, w.settings, w.world.folder), BuildOutcome::stopped);
  ASSERT_TRUE(fs::exists(w.file("tmp")));
  EXPECT_EQ(read_file(w.file("tmp")), "");
  EXPECT_EQ(read_file(w.file("result.html")), "old page");
  EXPECT_EQ(read_file(w.file("icqnumbers.clb")), "old list");
  EXPECT_EQ(read_file(w.file("friends.graphml")), "old graph");
  EXPECT_FALSE(fs::exists(w.file("friends.gexf")));
  EXPECT_TRUE(w.companion.requests().empty());
}

TEST(DrawCircle, WorkingFileThatCannotBeCreatedStopsBeforeAnyRead) {
  RunWorld w;
  write_file(w.file("result.html"), "old page");
  auto fip = w.builder();
  const int requests = w.world.site.requests;
  fs::create_directory(w.file("tmp"));
  EXPECT_THROW((void)draw_circle(*fip, w.settings, w.world.folder), FileError);
  EXPECT_EQ(w.world.site.requests, requests);
  EXPECT_EQ(read_file(w.file("result.html")), "old page");
  EXPECT_FALSE(fs::exists(w.file("icqnumbers.clb")));
}

TEST(DrawCircle, GraphFileThatCannotBeWrittenFailsTheRunBeforeTheReport) {
  RunWorld w;
  write_file(w.file("result.html"), "old page");
  fs::create_directory(w.file("friends.gexf"));  // a folder in the file's place
  auto fip = w.builder();
  EXPECT_THROW((void)draw_circle(*fip, w.settings, w.world.folder), FileError);
  EXPECT_EQ(read_file(w.file("result.html")), "old page");
  EXPECT_TRUE(w.companion.requests().empty());
  EXPECT_FALSE(fs::exists(w.file("icqnumbers.clb")));
}

TEST(DrawCircle, ChangesSinceThePreviousRunAreToldAndTheExportReplaced) {
  RunWorld w;
  write_file(w.file("friends.graphml"), "<html>not ours</html>");
  RunRecord first;
  ASSERT_EQ(draw_circle(*w.builder(0), w.settings, w.world.folder, &first),
            BuildOutcome::completed);
  EXPECT_FALSE(first.changes.compared);
  EXPECT_TRUE(
      read_file(w.file("changes.txt")).starts_with("Сравнения нет: прошлый файл friends.graphml"))
      << read_file(w.file("changes.txt"));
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
  fs::remove_all(w.file("data"));  // as --reload does: the cached pages would show the old network
  RunRecord second;
  ASSERT_EQ(draw_circle(*w.builder(0), w.settings, w.world.folder, &second),
            BuildOutcome::completed);
  ASSERT_TRUE(second.changes.compared);
  EXPECT_EQ(read_file(w.file("changes.txt")),
            "Изменения с прошлого запуска\n"
            "\nНовые друзья: 1\n  Новый Друг\n"
            "\nБольше не в друзьях: 1\n  Имя3 Фамилия3\n"
            "\nНовые общие связи: 1\n  Имя2 Фамилия2 — Новый Друг\n"
            "\nПрерванные общие связи: 1\n  Имя1 Фамилия1 — Имя3 Фамилия3\n"
            "\nСменили круг: 1\n  Имя2 Фамилия2: Кафедра → Университет\n");
  // 101 still lists 202, so their tie holds although 202 no longer lists 101.
  EXPECT_EQ(second.mutual_ties, 2u);
  EXPECT_NE(read_file(w.file("friends.graphml")).find("<node id=\"404\">"), std::string::npos);
  // The page's details tell the same changes by id.
  const std::string details = testing::split_details(read_file(w.file("result.html"))).second;
  const size_t json_at = details.find('>') + 1;
  const nlohmann::json d =
      nlohmann::json::parse(details.substr(json_at, details.rfind("</script>") - json_at));
  EXPECT_EQ(d["changes"], nlohmann::json::parse(R"({"first_run":false,"new_friends":["404"],
      "gone_friends":[{"id":"303","name":"Имя3 Фамилия3"}],"new_ties":1,"ended_ties":1})"));
  EXPECT_EQ(d["friends"]["404"]["new"], true);
  EXPECT_EQ(d["friends"]["101"]["new"], false);
  EXPECT_EQ(read_file(w.file("friends.graphml")).find("<node id=\"303\">"), std::string::npos);
  EXPECT_TRUE(parts_in(w.world.dir.path()).empty());
}

// A failed run leaves no working file, as a completed one does: it may hold the body with the
// real names.
TEST(DrawCircle, FailedFriendReadLeavesNoWorkingFile) {
  RunWorld w;
  write_file(w.file("result.html"), "old page");
  auto fip = w.builder();
  w.world.site.profiles_offline = true;
  EXPECT_THROW((void)draw_circle(*fip, w.settings, w.world.folder), DownloadError);
  EXPECT_FALSE(fs::exists(w.file("tmp")));
  EXPECT_EQ(read_file(w.file("result.html")), "old page");
  EXPECT_TRUE(w.companion.requests().empty());
}

TEST(DrawCircle, FailedFreshProfileReadLeavesNoBodySoFar) {
  RunWorld w;
  // The communities read afresh only the profile that showed nobody the first time.
  w.world.site.person("303").no_record = true;
  write_file(w.file("result.html"), "old page");
  // Once every friend is read, that stored profile goes and the site stops answering.
  auto fip = w.builder(1, [&w](int num, int total) {
    if (num != total) return;
    fs::remove(fs::path(w.file("data")) / "303" / "profile.html");
    w.world.site.profiles_offline = true;
  });
  EXPECT_THROW((void)draw_circle(*fip, w.settings, w.world.folder), DownloadError);
  EXPECT_FALSE(fs::exists(w.file("tmp")));
  EXPECT_TRUE(parts_in(w.world.dir.path()).empty());
  EXPECT_EQ(read_file(w.file("result.html")), "old page");
  EXPECT_TRUE(w.companion.requests().empty());
}

// Whatever the disk does to a file of the run, the run fails in the disk's own words, the
// working file goes, nothing half-written stays, and the earlier report page stays until a
// whole one replaces it. No root and no mounts: the folder's file layer fails on demand.
TEST(DrawCircle, DiskFaultsFailTheRunClearlyAndLeaveNoWorkingFile) {
  using Call = testing::FaultyFiles::Call;
  const struct {
    const char* why;
    Call call;
    int error;
    const char* file;
    const char* message;  // after the file's path
    bool page_replaced;
  } cases[] = {
      {"a read-only folder", Call::create, EROFS, "tmp", ": Read-only file system", false},
      {"a full disk at the graph file", Call::write, ENOSPC, "friends.gexf",
       ": No space left on device", false},
      {"a full disk at the body", Call::write, ENOSPC, "tmp", ": No space left on device", false},
      {"a full disk at the report page", Call::write, ENOSPC, "result.html",
       ": No space left on device", false},
      {"a failing rename of the contact list", Call::rename, EIO, "icqnumbers.clb",
       ": Input/output error", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunWorld w;
    write_file(w.file("result.html"), "old page");
    auto fip = w.builder(0);
    w.world.files.fail(c.call, c.error, c.file);
    try {
      (void)draw_circle(*fip, w.settings, w.world.folder);
      ADD_FAILURE() << "no failure";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(w.file(c.file) + c.message), std::string::npos)
          << e.what();
    }
    EXPECT_GE(w.world.files.failures(), 1);
    EXPECT_FALSE(fs::exists(w.file("tmp")));
    EXPECT_TRUE(parts_in(w.world.dir.path()).empty());
    const std::string page = read_file(w.file("result.html"));
    EXPECT_EQ(page == "old page", !c.page_replaced) << page.substr(0, 100);
  }
}

// What a run killed while writing left behind goes when the next one starts; what a running
// process may be writing stays.
TEST(DrawCircle, LeftoversOfAnEndedRunGoAtTheStart) {
  RunWorld w;
  const std::string gone = std::to_string(testing::ended_process());
  write_file(w.file("result.html.part-" + gone + "-0"), "a whole report with real names");
  write_file(w.file("friends.gexf.part-" + gone + "-3"), "<gexf");
  const std::string running = "tmp.part-" + std::to_string(::getpid()) + "-999999";
  write_file(w.file(running), "being written");
  ASSERT_EQ(draw_circle(*w.builder(0), w.settings, w.world.folder), BuildOutcome::completed);
  EXPECT_EQ(parts_in(w.world.dir.path()), std::vector<std::string>{running});
}

TEST(DrawCircle, UnwritableContactListFailsAfterTheReport) {
  RunWorld w;
  fs::create_directory(w.file("icqnumbers.clb"));
  auto fip = w.builder();
  EXPECT_THROW((void)draw_circle(*fip, w.settings, w.world.folder), FileError);
  EXPECT_TRUE(testing::split_details(read_file(w.file("result.html"))).first.ends_with(kBodyEnd));
  EXPECT_FALSE(fs::exists(w.file("tmp")));
  EXPECT_EQ(w.companion.requests().size(), 2u);
}

TEST(DrawCircle, LinksAtOutputNamesAreReplacedNotFollowed) {
  RunWorld w;
  const char* outputs[] = {"tmp", "result.html", "icqnumbers.clb"};
  for (const std::string name : outputs) {
    write_file(w.file("victim-" + name), "keep me");
    fs::create_symlink(w.file("victim-" + name), w.file(name));
  }
  auto fip = w.builder(0);
  ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder), BuildOutcome::completed);
  for (const std::string name : outputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_file(w.file("victim-" + name)), "keep me");
    if (name != "tmp") {
      EXPECT_FALSE(fs::is_symlink(w.file(name)));
    }
  }
  EXPECT_TRUE(testing::split_details(read_file(w.file("result.html"))).first.ends_with(kBodyEnd));
  EXPECT_FALSE(fs::exists(fs::symlink_status(w.file("tmp"))));
  EXPECT_EQ(read_file(w.file("icqnumbers.clb")), utf8_to_cp1251("АСВК;123456;Имя2 Фамилия2;;;\n"));
}

// The people of a report with a tie in every ranked list, three friends of one name on one
// circle and several mutual friends, for the user's friend list in the given order. All of
// the user's department; only the namesakes have ICQ numbers and home pages.
void add_tied_friends(testing::FakeSiteCache& site, const std::vector<std::string>& list) {
  using testing::department_member;
  site.add(department_member("1", "Имя Фамилия", list));
  const auto namesake = [](std::string id, std::vector<std::string> friends) {
    testing::FakeProfile p = department_member(std::move(id), "Тёзка Т", std::move(friends));
    p.icq = p.id + "0000";
    p.homepage = "t" + p.id + ".ru";
    p.sex = "женский";
    p.marital = "замужем";
    return p;
  };
  testing::FakeProfile p60 = namesake("60", {"1", "7", "500", "42", "9", "800"});
  p60.groups = {{"12", "Клуб"}};
  p60.interests = {"шахматы"};
  testing::FakeProfile p7 = namesake("7", {"1", "60", "800", "801", "802", "9"});
  p7.groups = {{"3", "Кружок"}};
  p7.interests = {"футбол"};
  testing::FakeProfile p500 = namesake("500", {"1", "60", "801", "800", "804", "803"});
  p500.groups = {{"12", "Клуб"}};
  testing::FakeProfile p42 = department_member("42", "Анна А", {"60", "9", "800", "801"});
  p42.interests = {"шахматы", "футбол"};
  testing::FakeProfile p9 =
      department_member("9", "Борис Б", {"42", "7", "60", "800", "801", "802"});
  p9.groups = {{"3", "Кружок"}};
  for (testing::FakeProfile* p : {&p60, &p7, &p500, &p42, &p9}) site.add(*p);
}

// Every id that a profile link names, in order: "...?id=7\">...?id=42\">" -> {"7", "42"}.
std::vector<std::string> linked_ids(const std::string& text) {
  std::vector<std::string> ids;
  const std::string mark = "/profile.php?id=";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    ids.push_back(text.substr(start, text.find('"', start) - start));
  }
  return ids;
}

// Whatever the report may order freely stands in one chosen order: ties in ranked lists by
// id (as numbers), everything else in the order of the user's friend list. Two orders of one
// list show which is which: a hash map's order would be the same for both, or neither.
TEST(DrawCircle, EveryOrderLeftOpenIsTheChosenOne) {
  using Ids = std::vector<std::string>;
  const Ids lists[] = {{"60", "7", "500", "42", "9"}, {"9", "42", "500", "7", "60"}};
  for (const Ids& list : lists) {
    SCOPED_TRACE(list.front());
    RunWorld w;
    add_tied_friends(w.world.site, list);
    auto fip = w.builder(0);
    ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder), BuildOutcome::completed);
    const std::string body = read_file(w.file("result.html")).substr(kHead.size());
    // The ids of `some` in the order of the user's list.
    const auto in_list = [&list](const Ids& some) {
      Ids ordered;
      for (const std::string& id : list)
        if (std::find(some.begin(), some.end(), id) != some.end()) ordered.push_back(id);
      return ordered;
    };

    // The data script: the entries, and each one's mutual friends, in the list's order.
    Ids entries;
    std::map<std::string, Ids> mutual;
    const std::string script = between(body, "persons={", "'dummy'");
    // Each entry: "'ID':new Person(..., ['M1','M2'])" followed by ",\n" on a line of its own.
    for (size_t start = 0, end; (end = script.find(")\n,\n", start)) != std::string::npos;
         start = end + 4) {
      const std::string entry = script.substr(start, end - start);
      const std::string id = entry.substr(1, entry.find('\'', 1) - 1);
      entries.push_back(id);
      const std::string ids = entry.substr(entry.rfind('['));
      for (size_t open = ids.find('\''), close; open != std::string::npos;
           open = ids.find('\'', close + 1)) {
        close = ids.find('\'', open + 1);
        mutual[id].push_back(ids.substr(open + 1, close - open - 1));
      }
    }
    EXPECT_EQ(entries, list);
    EXPECT_EQ(mutual["60"], in_list({"7", "500", "42", "9"}));
    EXPECT_EQ(mutual["9"], in_list({"42", "7", "60"}));
    EXPECT_EQ(mutual["7"], in_list({"60", "9"}));

    // Communities and interests tied at two members: by community id as numbers, by interest
    // name; each one's members in the list's order.
    const std::string groups = between(body, "<h2>Популярные группы:</h2>\n", "</table>");
    EXPECT_LT(groups.find("/club3\">Кружок (2)"), groups.find("/club12\">Клуб (2)")) << groups;
    EXPECT_EQ(linked_ids(between(groups, "Кружок (2)", "<h3>")), in_list({"7", "9"}));
    EXPECT_EQ(linked_ids(between(groups, "Клуб (2)", "</td>")), in_list({"60", "500"}));
    const std::string interests = between(body, "<h2>Популярные интересы:</h2>\n", "</table>");
    EXPECT_EQ(linked_ids(between(interests, "<h3>футбол (2)</h3>", "<h3>")), in_list({"7", "42"}));
    EXPECT_EQ(linked_ids(between(interests, "<h3>шахматы (2)</h3>", "</td>")),
              in_list({"60", "42"}));

    // Equal names and equal marital states in the list's order.
    EXPECT_EQ(linked_ids(between(body, "<h2>Странички друзей:</h2>", "</table>")),
              in_list({"60", "7", "500"}));
    EXPECT_EQ(linked_ids(between(body, "<h3>не указан</h3>", "</table>")), in_list({"42", "9"}));
    EXPECT_EQ(linked_ids(between(body, "<h3>женский</h3>", "</table>")),
              in_list({"60", "7", "500"}));
    Ids on_circle;
    for (const PersonData* member : fip->dept_circle.members) on_circle.push_back(member->idnum);
    Ids expect_circle = {"42", "9"};
    for (const std::string& id : in_list({"60", "7", "500"})) expect_circle.push_back(id);
    EXPECT_EQ(on_circle, expect_circle);
    std::string contacts;
    for (const std::string& id : in_list({"60", "7", "500"}))
      contacts += "АСВК;" + id + "0000;Тёзка Т;;;\n";
    EXPECT_EQ(read_file(w.file("icqnumbers.clb")), utf8_to_cp1251(contacts));

    // The top lists: equal counts by id as numbers, whatever the list's order.
    const std::string statistics = between(body, "<h2>Статистика</h2>", "</div>");
    EXPECT_EQ(linked_ids(between(statistics, "Самые дружелюбные", "</table>")),
              (Ids{"7", "9", "60", "500", "42"}));
    EXPECT_EQ(linked_ids(between(statistics, "Больше всего общих друзей:", "</table>")),
              (Ids{"60", "9", "7", "42", "500"}));
    EXPECT_EQ(linked_ids(between(statistics, "(лично не знакомы):", "</table>")),
              (Ids{"800", "801", "802", "803", "804"}));
  }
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

// Only an HTML answer that begins as a page can head the report: whatever else a companion
// answers with a success would stand where the drawing script must be.
TEST(ReportPage, OnlyAnHtmlPageCanBeTheHeaderPage) {
  const struct {
    std::string content_type, body;
    std::string problem;  // "": it serves
  } cases[] = {
      {"text/html; charset=utf-8", "<html><script>", ""},
      {"TEXT/HTML", "\xEF\xBB\xBF \r\n\t<!DOCTYPE html>", ""},
      {" application/xhtml+xml ;charset=utf-8", "<?xml version=\"1.0\"?><html>", ""},
      {"application/json", "{\"head\": \"<html>\"}",
       "the answer is no HTML page (Content-Type \"application/json\")"},
      {"", "<html>", "the answer is no HTML page (it has no Content-Type)"},
      {"text/htmlx", "<html>", "the answer is no HTML page (Content-Type \"text/htmlx\")"},
      {"text/html\r\nX: " + std::string(100, 'y'), "<html>",
       "the answer is no HTML page (Content-Type \"text/html  X: " + std::string(46, 'y') + "…\")"},
      {"text/html", "", "the answer is empty"},
      {"text/html", "\xEF\xBB\xBF \n ", "the answer is empty"},
      {"text/html", std::string("\x00\xff<html>", 8),
       "the answer is no HTML page (it does not begin with \"<\")"},
      {"text/html", "\xEF\xBB\xBF\xEF\xBB\xBF<html>",
       "the answer is no HTML page (it does not begin with \"<\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type + " / " + c.body);
    EXPECT_EQ(header_page_problem(c.content_type, c.body), c.problem);
  }
}

// A header page that trickles in is given up at its own deadline, well before the requests'
// own, and the copy krugovid carries heads the report.
TEST(DrawCircle, HeaderPageThatTricklesPastItsDeadlineGivesWayToTheCarriedCopy) {
  RunWorld w;
  testing::FakeCompanion slow;
  // 100 bytes a second: above the speed under which a transfer counts as stalled.
  slow.answer_head(
      {"text/html", kHead + std::string(100000, ' '), 10, std::chrono::milliseconds(100)});
  w.settings.companion_base = slow.base();
  w.settings.low_speed_limit = 1;
  w.settings.header_deadline = 1;
  auto fip = w.builder(/*upload=*/0);
  RunRecord record;
  ASSERT_EQ(draw_circle(*fip, w.settings, w.world.folder, &record), BuildOutcome::completed);
  ASSERT_TRUE(record.header_failure);
  EXPECT_NE(record.header_failure->reason.find("timed out"), std::string::npos)
      << record.header_failure->reason;
  EXPECT_TRUE(read_file(w.file("result.html")).starts_with(builtin_head_page()));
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
