// The anonymous upload, checked on the bytes the companion server receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/text.h"
#include "report/pseudonyms.h"
#include "report/report.h"
#include "testing/local_server.h"
#include "testing/test_world.h"
#include "testing/tls_capture_server.h"

namespace krugovid {
namespace {

using testing::CannedAnswer;
using testing::CapturedRequest;
using testing::FakeProfile;
using testing::read_file;

FakeProfile person(std::string id, std::string name, std::vector<std::string> friends) {
  FakeProfile p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.univer = "МГУ";
  p.faculty = "ВМК";
  p.friends = std::move(friends);
  return p;
}

// Ids and names that can only come from the site: no id is part of a coordinate or count.
struct AnonymousWorld {
  AnonymousWorld() {
    FakeProfile me = person("7100001", "Евлампий Зюзюкин", {"7200002", "7300003", "7400004"});
    me.dept = "АСВК";
    world.site.add(me);
    FakeProfile a = person("7200002", "Аглая Зимородкова", {"7100001", "7300003", "7500005"});
    a.dept = "АСВК";
    a.homepage = "http://127.0.0.8/aglaya-home/diary";
    a.icq = "5550123";
    a.sex = "женский";
    a.marital = "замужем";
    a.groups = {{"7600006", "Клуб любителей ёжиков"}};
    a.interests = {"ёжики"};
    world.site.add(a);
    FakeProfile b = person("7300003", "Прохор Шмидт", {"7100001", "7200002", "7500005"});
    b.homepage = "bare-host-prohor.example.org";
    b.groups = {{"7600006", "Клуб любителей ёжиков"}};
    b.interests = {"ёжики"};
    world.site.add(b);
    FakeProfile hidden = person("7400004", "Скрытная Феврония", {"7100001"});
    hidden.no_record = true;
    world.site.add(hidden);
    world.site.add(person("7500005", "Незнакомый Ипполит", {}));

    settings = world.settings;
    settings.network_base = "http://127.0.0.7:9";
    settings.companion_base = companion.base();
    settings.ca_file = testing::test_certificates().ca_cert;
  }

  std::string run(bool anonymous) {
    settings.anonymous_upload = anonymous;
    auto fip = world.builder("7100001");
    EXPECT_EQ(draw_circle(*fip, settings), BuildOutcome::completed);
    const auto requests = companion.requests();
    EXPECT_EQ(requests.size(), 2u);
    if (requests.size() != 2 || requests[1].target != "/upload.cgi") return "";
    return requests[1].head + requests[1].body;
  }

  testing::ReportWorld world;
  testing::TlsCaptureServer companion{
      testing::test_certificates().server_cert, testing::test_certificates().server_key,
      [](const CapturedRequest& r) {
        return r.target == "/head.html" ? CannedAnswer{200, "<script>\n"} : CannedAnswer{200, "ok"};
      }};
  Settings settings;
};

// Everything of the site that must not leave the machine, each name also word by word.
const std::vector<std::string> kSecrets = {
    "7100001",          "7200002",     "7300003",    "7400004",     "7500005",   "7600006",
    "Евлампий",         "Зюзюкин",     "Аглая",      "Зимородкова", "Прохор",    "Шмидт",
    "Скрытная",         "Феврония",    "Незнакомый", "Ипполит",     "127.0.0.7", "aglaya-home",
    "bare-host-prohor", "profile.php", "club",       "http://",     "href",
};

TEST(AnonymousUpload, NoNameIdOrSiteAddressLeaves) {
  AnonymousWorld w;
  const std::string uploaded = w.run(true);
  ASSERT_FALSE(uploaded.empty());
  for (const std::string& secret : kSecrets)
    EXPECT_EQ(uploaded.find(secret), std::string::npos) << secret;
  EXPECT_EQ(uploaded.find("krugovid-details"), std::string::npos);

  // The form names the user "Я" with id 0; the friends are numbered by name.
  EXPECT_NE(uploaded.find("name=\"username\"\r\n\r\nЯ\r\n"), std::string::npos);
  EXPECT_NE(uploaded.find("name=\"idnum\"\r\n\r\n0\r\n"), std::string::npos);
  EXPECT_NE(uploaded.find("my_name='Я';\n"), std::string::npos);
  // Аглая, Прохор, Скрытная by name; Аглая and Прохор list each other.
  EXPECT_NE(uploaded.find("'1':new Person('Друг 1', '1', "), std::string::npos);
  EXPECT_NE(uploaded.find("'2':new Person('Друг 2', '2', "), std::string::npos);
  EXPECT_NE(uploaded.find("'3':new Person('Друг 3', '3', "), std::string::npos);
  EXPECT_NE(uploaded.find(", ['2'])\n"), std::string::npos);
  EXPECT_NE(uploaded.find(", ['1'])\n"), std::string::npos);
  EXPECT_NE(uploaded.find("Друг друга 1"), std::string::npos);
  // What is not personal stays: the community's name with its size, the interest, statuses.
  EXPECT_NE(uploaded.find("Клуб любителей ёжиков (2)"), std::string::npos);
  EXPECT_NE(uploaded.find("ёжики (2)"), std::string::npos);
  EXPECT_NE(uploaded.find("Друг 1: замужем"), std::string::npos);

  // The local files keep the real data.
  const std::string page = read_file("result.html");
  for (const char* real : {"Евлампий Зюзюкин", "Аглая Зимородкова", "7200002",
                           "http://127.0.0.7:9/profile.php?id=7300003",
                           "http://127.0.0.7:9/club7600006", "aglaya-home"})
    EXPECT_NE(page.find(real), std::string::npos) << real;
  EXPECT_NE(read_file("icqnumbers.clb").find(utf8_to_cp1251("Аглая Зимородкова")),
            std::string::npos);
}

TEST(AnonymousUpload, WithoutTheOptionTheUploadIsTheReportBody) {
  AnonymousWorld w;
  const std::string uploaded = w.run(false);
  const auto [page, details] = testing::split_details(read_file("result.html"));
  EXPECT_FALSE(details.empty());
  const std::string body = page.substr(std::string("<script>\n").size());
  EXPECT_NE(uploaded.find("\r\n\r\n" + body + "\r\n--krugovid-"), std::string::npos);
  EXPECT_NE(uploaded.find("name=\"username\"\r\n\r\nЕвлампий Зюзюкин\r\n"), std::string::npos);
  EXPECT_NE(uploaded.find("name=\"idnum\"\r\n\r\n7100001\r\n"), std::string::npos);
}

TEST(AnonymousUpload, PseudonymsFollowTheNameOrder) {
  AnonymousWorld w;
  auto fip = w.world.builder("7100001");
  ASSERT_EQ(fip->fill_circles(), BuildOutcome::completed);
  const Pseudonyms names(*fip);
  ASSERT_TRUE(names.active());
  EXPECT_EQ(names.name("7100001", "x"), "Я");
  EXPECT_EQ(names.id("7100001"), "0");
  EXPECT_EQ(names.name("7200002", "x"), "Друг 1");
  EXPECT_EQ(names.name("7300003", "x"), "Друг 2");
  EXPECT_EQ(names.name("7400004", "x"), "Друг 3");
  EXPECT_EQ(names.id("7400004"), "3");
  EXPECT_EQ(names.name("7500005", "x"), "Друг друга 1");
  EXPECT_THROW(names.id("7500005"), std::logic_error);
  EXPECT_THROW(names.name("999", "x"), std::logic_error);

  const Pseudonyms real;
  EXPECT_FALSE(real.active());
  EXPECT_EQ(real.name("7200002", "Аглая"), "Аглая");
  EXPECT_EQ(real.id("999"), "999");
}

}  // namespace
}  // namespace krugovid
