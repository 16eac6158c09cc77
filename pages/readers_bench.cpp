// Reading speed of the two page readers on generated pages of realistic size and layout.
#include <benchmark/benchmark.h>

#include <string>

#include "pages/friends_reader.h"
#include "pages/profile_reader.h"
#include "pages/text.h"

namespace krugovid {
namespace {

const char* const kFirst[] = {"Анна",  "Дмитрий", "Ольга",   "Сергей",  "Мария", "Алексей",
                              "Елена", "Иван",    "Татьяна", "Николай", "Юлия",  "Павел"};
const char* const kLast[] = {"Иванова", "Смирнов", "Кузнецова", "Попов",  "Соколова", "Лебедев",
                             "Козлова", "Новиков", "Морозова",  "Петров", "Волкова",  "Соловьёв"};
const char* const kWords[] = {"привет",     "как", "дела",    "сегодня",  "отличная",   "погода",
                              "встретимся", "у",   "метро",   "вечером",  "фотографии", "с",
                              "концерта",   "уже", "выложил", "смотрите", "все",        "спасибо"};

// A profile page in the site's layout: header, menu, the profile tables, many community and
// interest links and a long wall of posts, in cp1251.
std::string profile_page(size_t target_bytes) {
  std::string html =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\n<html><head>\n"
      "<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1251\" />\n"
      "<title>В Контакте | Анна Сергеевна Волкова</title>\n"
      "<link rel=\"stylesheet\" href=\"css/style.css\" type=\"text/css\" />\n</head><body>\n"
      "<div id=\"sideBar\"><ul><li><a href='profile.php'>Моя страница</a></li>\n"
      "<li><a href='friend.php?id=1048576&1'>Мои Друзья</a></li>\n"
      "<li><a href='photos.php'>Мои Фотографии</a></li></ul></div>\n<table "
      "class=\"profileTable\">\n"
      "<tr><td class=\"label\">Пол:</td><td class=\"data\"><div class=\"dataWrap\">"
      "<a href='search.php?sex=1'>женский</a></div></td></tr>\n"
      "<tr><td class=\"label\">Семейное положение:</td><td class=\"data\"><div class=\"dataWrap\">"
      "<a href='search.php?state=1'>не замужем</a></div></td></tr>\n"
      "<tr><td class=\"label\">ВУЗ:</td><td class=\"data\"><div class=\"dataWrap\">"
      "<a href='search.php?uid=1'>МГУ</a> <a "
      "href='search.php?uid=1&year=2008'>'08</a></div></td></tr>\n"
      "<tr><td class=\"label\">Факультет:</td><td class=\"data\"><div class=\"dataWrap\">"
      "<a href='search.php?fid=11'>Механико-математический</a></div></td></tr>\n"
      "<tr><td class=\"label\">Кафедра:</td><td class=\"data\"><div class=\"dataWrap\">"
      "<a href='search.php?cid=237'>Вычислительной математики</a></div></td></tr>\n"
      "<tr><td class=\"label\">ICQ:</td>\n<td class=\"data\">\n<div class=\"dataWrap\">\n"
      "123-456-789\n</div></td></tr>\n<tr><td class=\"label\">\nВеб-сайт:\n</td>\n"
      "<td class=\"data\">\n<div class=\"dataWrap\">\n"
      "<a href=\"http://anna.example.org/\" target=\"_blank\">Мой дневник</a></div></td></tr>\n"
      "</table>\n<div class=\"interests\">";
  for (int i = 0; i < 60; ++i) {
    html += "<a href='search.php?f=1&f" + std::to_string(1 + i % 6) + "=%CC%F3%E7'>" +
            std::string(kWords[i % 18]) + " " + kWords[(i * 7) % 18] + "</a>, ";
  }
  html += "</div>\n<div class=\"groupsList\">";
  for (int i = 0; i < 150; ++i) {
    html += "<a href='club" + std::to_string(1000 + i * 37) + "'>Клуб «" + kWords[i % 18] + " " +
            kWords[(i * 5) % 18] + "»</a>, ";
  }
  html += "</div>\n<div id=\"wall\">\n";
  std::string page = utf8_to_cp1251(html);
  const std::string footer =
      utf8_to_cp1251("</div>\n<div id=\"footer\">&copy; 2007 В Контакте</div></body></html>\n");
  for (int i = 0; page.size() + footer.size() < target_bytes; ++i) {
    int who = (i * 7) % 12;
    std::string post = "<div class=\"wallpost\"><table><tr><td class=\"image\"><a href='id" +
                       std::to_string(2000 + i) + "'><img src=\"u" + std::to_string(2000 + i) +
                       "/c_1.jpg\" /></a></td>\n<td class=\"info\"><a href='id" +
                       std::to_string(2000 + i) + "'>" + kFirst[who] + " " + kLast[who] +
                       "</a><br /><small>" + std::to_string(1 + i % 28) + " марта в " +
                       std::to_string(10 + i % 12) + ":15</small><div class=\"text\">";
    for (int w = 0; w < 12 + i % 20; ++w) post += std::string(kWords[(i + w * 3) % 18]) + " ";
    post += "</div></td></tr></table></div>\n";
    page += utf8_to_cp1251(post);
  }
  return page + footer;
}

// A friend list page whose block holds `count` entries, in cp1251.
std::string friends_page(int count) {
  std::string html =
      "<html><head><title>В Контакте | Друзья</title></head><body>\n<h1>Друзья</h1>\n"
      "<script>friendsInfo = {\n list: [\n";
  for (int i = 0; i < count; ++i) {
    html += "  [" + std::to_string(100000 + i * 13) + ", {f:'" + kFirst[i % 12] + "', l:'" +
            kLast[(i * 5) % 12] + "', p:'u" + std::to_string(100000 + i * 13) +
            "/a_1.jpg'}, {u:" + std::to_string(i % 40) + ", fid:" + std::to_string(i % 9) + "}],\n";
  }
  html += " ],\n total: " + std::to_string(count) + "\n};</script>\n</body></html>\n";
  return utf8_to_cp1251(html);
}

void BM_ProfilePage(benchmark::State& state) {
  const std::string page = profile_page(150 * 1024);
  for (auto _ : state) {
    auto person = parse_personal_page(page);
    if (!person || person->groups.size() != 150) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(person);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ProfilePage);

void BM_FriendsPage(benchmark::State& state) {
  const std::string page = friends_page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto people = parse_friends_page(page);
    if (people.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("list not read");
    benchmark::DoNotOptimize(people);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_FriendsPage)->Arg(5000);

}  // namespace
}  // namespace krugovid
