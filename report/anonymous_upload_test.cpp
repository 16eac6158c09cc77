// The anonymous upload, checked on the bytes the companion server receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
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
    b.sex = "мужской";
    b.marital = "женат";
    world.site.add(b);
    // His page names another id in its friend list link, so his record and his communities'
    // members carry that id, not the one he is listed under.
    b.id = "7900009";
    testing::write_file(world.file("data/7300003/profile.html"), testing::profile_page(b));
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
    EXPECT_EQ(draw_circle(*fip, settings, world.folder), BuildOutcome::completed);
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
    "bare-host-prohor", "profile.php", "club",       "http://",     "href",      "7900009",
};

// A friend's entry in a data script.
struct Entry {
  std::string key, name, id;
  std::string place;  // "x, y, half"
  std::vector<std::string> mutual;
};

std::vector<Entry> entries(const std::string& text) {
  static const std::regex entry(
      R"('([^']*)':new Person\('([^']*)', '([^']*)', (-?\d+, -?\d+, [01]), \[([^\]]*)\]\))");
  std::vector<Entry> out;
  for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
    const std::smatch& m = *it;
    Entry e{m[1], m[2], m[3], m[4], {}};
    const std::string list = m[5];
    for (size_t at = 0; at < list.size();) {
      const size_t close = list.find('\'', at + 1);
      e.mutual.push_back(list.substr(at + 1, close - at - 1));
      at = close + 2;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The text from `start` to the first `end` after it.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  const size_t from = text.find(start);
  if (from == std::string::npos) return "";
  return text.substr(from, text.find(end, from) - from);
}

TEST(AnonymousUpload, NoNameIdOrSiteAddressLeaves) {
  AnonymousWorld w;
  const std::string uploaded = w.run(true);
  ASSERT_FALSE(uploaded.empty());
  for (const std::string& secret : kSecrets)
    EXPECT_EQ(uploaded.find(secret), std::string::npos) << secret;
  EXPECT_EQ(uploaded.find("krugovid-details"), std::string::npos);

  // The form names the user "Я" with id 0.
  EXPECT_NE(uploaded.find("name=\"username\"\r\n\r\nЯ\r\n"), std::string::npos);
  EXPECT_NE(uploaded.find("name=\"idnum\"\r\n\r\n0\r\n"), std::string::npos);
  EXPECT_NE(uploaded.find("my_name='Я';\n"), std::string::npos);
  // The friends come in the order of their numbers. Аглая and Прохор list each other; the
  // hidden page lists no one.
  const std::vector<Entry> shown = entries(uploaded);
  ASSERT_EQ(shown.size(), 3u);
  std::vector<std::vector<std::string>> lists;
  for (size_t i = 0; i < shown.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(shown[i].key, n);
    EXPECT_EQ(shown[i].id, n);
    EXPECT_EQ(shown[i].name, "Друг " + n);
    lists.push_back(shown[i].mutual);
    for (const std::string& m : shown[i].mutual) {
      ASSERT_GE(m, "1");
      ASSERT_LE(m, "3");
      EXPECT_EQ(shown[std::stoul(m) - 1].mutual, std::vector<std::string>{n});
    }
  }
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists[0], std::vector<std::string>{});
  // The places on the map are the report's own, whoever takes which.
  std::multiset<std::string> places, real_places;
  for (const Entry& e : shown) places.insert(e.place);
  for (const Entry& e : entries(read_file(w.world.file("result.html"))))
    real_places.insert(e.place);
  EXPECT_EQ(places, real_places);
  EXPECT_EQ(places.size(), 3u);

  // Communities and interests keep their names and sizes, not their members.
  EXPECT_EQ(between(uploaded, "<table id='group3'", "</table>"),
            "<table id='group3' style=\"{display:none;};\" width=750px>\n <tr><td><div "
            "height=50px> &nbsp; </div><br><h2>Популярные группы:</h2>\n\n<h3>Клуб любителей "
            "ёжиков (2)</h3>\n</td></tr>");
  EXPECT_EQ(between(uploaded, "<h2>Популярные интересы:</h2>", "</table>"),
            "<h2>Популярные интересы:</h2>\n\n<h3>ёжики (2)</h3>\n</td></tr>");
  // The friendliest keep their ranks without their numbers of friends; the statuses stay.
  const std::string friendly = between(uploaded, "<h3>Самые дружелюбные</h3>", "</table>");
  EXPECT_TRUE(std::regex_match(friendly, std::regex("<h3>Самые дружелюбные</h3>\n<table>\n"
                                                    "(<tr><td>Друг [123]</td></tr>\n){3}")))
      << friendly;
  EXPECT_TRUE(std::regex_search(uploaded, std::regex("<tr><td>Друг [123]: замужем\n")));
  EXPECT_TRUE(std::regex_search(uploaded, std::regex("<tr><td>Друг [123]: женат\n")));
  EXPECT_NE(uploaded.find("Друг друга 1"), std::string::npos);

  // The local files keep the real data.
  const std::string page = read_file(w.world.file("result.html"));
  for (const char* real : {"Евлампий Зюзюкин", "Аглая Зимородкова", "7200002",
                           "http://127.0.0.7:9/profile.php?id=7300003",
                           "http://127.0.0.7:9/club7600006", "aglaya-home"})
    EXPECT_NE(page.find(real), std::string::npos) << real;
  EXPECT_NE(read_file(w.world.file("icqnumbers.clb")).find(utf8_to_cp1251("Аглая Зимородкова")),
            std::string::npos);
}

TEST(AnonymousUpload, WithoutTheOptionTheUploadIsTheReportBody) {
  AnonymousWorld w;
  const std::string uploaded = w.run(false);
  const auto [page, details] = testing::split_details(read_file(w.world.file("result.html")));
  EXPECT_FALSE(details.empty());
  const std::string body = page.substr(std::string("<script>\n").size());
  EXPECT_NE(uploaded.find("\r\n\r\n" + body + "\r\n--krugovid-"), std::string::npos);
  EXPECT_NE(uploaded.find("name=\"username\"\r\n\r\nЕвлампий Зюзюкин\r\n"), std::string::npos);
  EXPECT_NE(uploaded.find("name=\"idnum\"\r\n\r\n7100001\r\n"), std::string::npos);
}

TEST(AnonymousUpload, PseudonymsOfTheUserAndUnknownIds) {
  AnonymousWorld w;
  auto fip = w.world.builder("7100001");
  ASSERT_EQ(fip->fill_circles(), BuildOutcome::completed);
  const Pseudonyms names(*fip);
  ASSERT_TRUE(names.active());
  EXPECT_EQ(names.name("7100001", "x"), "Я");
  EXPECT_EQ(names.id("7100001"), "0");
  EXPECT_EQ(names.name("7500005", "x"), "Друг друга 1");
  EXPECT_THROW(names.id("7500005"), std::logic_error);
  EXPECT_THROW(names.name("999", "x"), std::logic_error);

  const Pseudonyms real;
  EXPECT_FALSE(real.active());
  EXPECT_EQ(real.name("7200002", "Аглая"), "Аглая");
  EXPECT_EQ(real.id("999"), "999");
  std::vector<std::string> ids = {"3", "1", "2"};
  real.arrange(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "1", "2"}));
}

// Numbers and places in name order could be undone by anyone with the user's friend list:
// each upload draws them anew.
TEST(AnonymousUpload, NumbersAndPlacesAreDrawnAtRandomForEachUpload) {
  testing::ReportWorld world;
  constexpr int kFriends = 30;
  std::vector<std::string> ids;
  for (int i = 0; i < kFriends; ++i) ids.push_back(std::to_string(1000 + i));
  world.site.add(testing::department_member("1", "Я Сам", ids));
  for (int i = 0; i < kFriends; ++i)
    world.site.add(testing::department_member(ids[static_cast<size_t>(i)],
                                              "Имя" + std::to_string(100 + i) + " Фамилия", {"1"}));
  auto fip = world.builder("1");
  ASSERT_EQ(fip->fill_circles(), BuildOutcome::completed);
  fip->calc_positions();
  ASSERT_EQ(fip->dept_circle.members.size(), static_cast<size_t>(kFriends));

  // The ids (in name order too) by number, and the friend whose place each takes.
  const auto draw = [&] {
    const Pseudonyms names(*fip);
    std::vector<std::string> by_number = ids;
    names.arrange(by_number);
    std::vector<std::string> seats;
    for (const std::string& id : by_number) {
      EXPECT_EQ(names.name(id, ""), "Друг " + names.id(id));
      seats.push_back(names.seat(id, *fip->my_friends.at(id)).idnum);
    }
    return std::pair(by_number, seats);
  };
  const auto [first, first_seats] = draw();
  const auto [second, second_seats] = draw();
  EXPECT_NE(first, ids);
  EXPECT_NE(first, second);
  EXPECT_NE(first_seats, second_seats);
  // Every place is still taken once.
  std::vector<std::string> taken = first_seats;
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, ids);
}

}  // namespace
}  // namespace krugovid
