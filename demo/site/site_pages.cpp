/*
 * Turns people and clubs of a SiteWorld into HTML pages in cp1251. Markup is put together in UTF-8
 * and converted once: by simple_page for the short pages and friend lists, by profile_page for its
 * own body. Only then does add_wall append text that is already cp1251, up to the requested size.
 * The pages depend on nothing but their arguments; the one thing kept between calls is the table
 * of converted wall texts. Names and texts go into the markup unescaped, so the world must hold
 * them in a form fit for HTML.
 */
#include "demo/site/site_pages.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace krugovid::demo {

namespace {

// Stops inside the head element, so that a title and the style can follow. The charset it declares
// has to agree with what to_cp1251 produces.
const char kHead[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html>\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\" />\n";

const char kStyle[] =
    "<style type=\"text/css\">\n"
    "body { font-family: Tahoma, Verdana, sans-serif; font-size: 11px; background: #f7f7f7; }\n"
    "#pageHeader { background: #36638e; color: #fff; padding: 6px; }\n"
    "#pageHeader a { color: #fff; }\n"
    "td.label { color: #777; width: 140px; vertical-align: top; }\n"
    "</style>\n";

const char kMenu[] =
    "<div id=\"pageHeader\"><b>Круговид</b> &nbsp; <a href=\"/home.php\">Моя страница</a>"
    " | <a href=\"/index.php\">Выход</a></div>\n";

// Works on bytes, so the caller converts to cp1251 first. Letters and digits stay, the rest
// becomes %XX: byte 0xF0 gives "%F0" and a blank "%20". The loop variable is unsigned because a
// negative char would index outside kHex.
std::string percent_encoded(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  // A text of blanks alone ends here; substr would throw when given npos as its start.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A single-quoted JavaScript string.
std::string js_string(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // An unescaped quote would end the string early and an unescaped backslash would swallow the
    // character after it.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string row(const std::string& label, const std::string& value) {
  return "<tr><td class=\"label\">" + label + "</td><td class=\"data\"><div class=\"dataWrap\">" +
         value + "</div></td></tr>\n";
}

std::string search_link(const std::string& key, int value, const std::string& text) {
  return "<a href='search.php?" + key + "=" + std::to_string(value) + "'>" + text + "</a>";
}

// The title and body are UTF-8 and are converted together with the frame, so a character cp1251
// lacks in either makes this throw.
std::string simple_page(const std::string& title, const std::string& body) {
  return to_cp1251(std::string(kHead) + "<title>" + title + "</title>\n" + kStyle +
                   "</head>\n<body>\n" + body + "</body>\n</html>\n");
}

// Wall posts: what a real profile page is mostly made of, and what no reader looks for.
const char* const kWallSentences[] = {
    "Привет! Как дела?",
    "С днём рождения! Счастья, здоровья и всего самого лучшего!",
    "Фотографии с выезда выложил в альбом, смотрите.",
    "Кто завтра идёт на семинар? Я опять всё проспал.",
    "Спасибо за вчерашний вечер, было здорово :)",
    "Пришли, пожалуйста, конспект по матанализу за прошлую неделю.",
    "Давно не виделись, надо бы встретиться!",
    "В субботу собираемся у Димы, приходи.",
    "Поздравляю с окончанием сессии!",
    "Ну что, едем в горы в феврале или как?",
    "Видел тебя вчера в метро, но ты не заметил.",
    "Отличные фотографии, особенно последняя.",
    "Когда следующая игра? Мы в деле.",
    "Напиши, когда будешь в городе.",
    "Книгу верну на следующей неделе, честно.",
    "Ахаха, это было сильно.",
    "Удачи на защите диплома!",
    "Кто-нибудь знает, во сколько завтра лекция?",
    "Поздравляю с Новым годом! Пусть всё сбудется.",
    "Скинь ссылку на ту песню, которую ты вчера ставил.",
    "Приезжайте летом к нам на дачу, места всем хватит.",
    "Как прошёл экзамен?",
    "Я тут нашёл наши старые фотографии с первого курса.",
    "Завтра футбол в семь, не опаздывай.",
};
// Genitive forms, as they stand after a day number; index 0 is January.
const char* const kMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                               "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

// The wall's fixed texts in cp1251, converted once.
struct WallTexts {
  // A post is post_open, author id, a closing quote and bracket, author name, text_open,
  // sentences, date_open, date, post_close. The pieces assigned without to_cp1251 are plain ASCII,
  // which has the same bytes in both encodings.
  std::vector<std::string> sentences;
  std::vector<std::string> months;
  std::string post_open, text_open, date_open, post_close;
};

const WallTexts& wall_texts() {
  // A static local is initialised once, on first use, even when several threads get here together;
  // after that the texts are just read.
  static const WallTexts texts = [] {
    WallTexts t;
    for (const char* s : kWallSentences) t.sentences.push_back(to_cp1251(s));
    for (const char* m : kMonths) t.months.push_back(to_cp1251(m));
    t.post_open = "<div class=\"wallPost\">\n<div class=\"wallAuthor\"><a href=\"profile.php?id=";
    t.text_open = "</a></div>\n<div class=\"wallText\">";
    t.date_open = "</div>\n<div class=\"wallDate\">";
    t.post_close = to_cp1251(" | <a href=\"#\">Ответить</a></div>\n</div>\n");
    return t;
  }();
  return texts;
}

// Posts by the person's friends (or the person) until `html` holds `page_bytes` less `tail`.
// Drawn from the person's id, so a page is the same on every request.
void add_wall(std::string& html, std::size_t tail, std::size_t page_bytes, const SiteWorld& world,
              const SitePerson& p) {
  // Leaves the page untouched when it is already long enough, which also covers page_bytes of 0.
  if (html.size() + tail >= page_bytes) return;
  const WallTexts& t = wall_texts();
  std::uint64_t seed = 14695981039346656037ull;  // FNV-1a of the id
  // The cast keeps a char with its high bit set from being sign-extended into the upper bits of
  // the hash.
  for (char c : p.id) seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::mt19937_64 rnd(seed);
  // A handful of authors, their names converted once.
  std::vector<std::pair<std::string, std::string>> authors;
  // Eight draws with repeats, so a person with few friends gets the same author several times.
  // Without friends the person writes every post, and the test for that also avoids a remainder by
  // zero.
  for (int k = 0; k < 8; ++k) {
    const SitePerson& a = p.friends.empty() ? p : world.people[p.friends[rnd() % p.friends.size()]];
    authors.emplace_back(a.id, to_cp1251(a.first_name + " " + a.last_name));
  }
  // The extra room is for the last post, which usually runs past page_bytes.
  html.reserve(page_bytes + 1024);
  html += to_cp1251("<h2>Стена</h2>\n<div id=\"wall\">\n");
  // The size is checked before a post and not after it, so the page ends at page_bytes or at most
  // about one post beyond. The tail is counted here although the caller appends it later.
  while (html.size() + tail < page_bytes) {
    const auto& [id, name] = authors[rnd() % authors.size()];
    html += t.post_open;
    html += id;
    html += "\">";
    html += name;
    html += t.text_open;
    // One to four sentences, with a blank between them but none after the last.
    for (int n = 1 + static_cast<int>(rnd() % 4); n > 0; --n) {
      html += t.sentences[rnd() % t.sentences.size()];
      if (n > 1) html += ' ';
    }
    html += t.date_open;
    // Days stop at 28 so that the date exists in every month; years run from 2005 to 2009.
    html += std::to_string(1 + rnd() % 28) + " " + t.months[rnd() % 12] + " " +
            std::to_string(2005 + rnd() % 5) + " ";
    // Minutes start at 10, so they have two digits without padding.
    html += std::to_string(rnd() % 24) + ":" + std::to_string(10 + rnd() % 50);
    html += t.post_close;
  }
  html += "</div>\n";
}

}  // namespace

std::string to_cp1251(std::string_view utf8) {
  iconv_t cd = iconv_open("CP1251", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP1251");
  // Closes the converter on every way out, the throw below included.
  std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
  std::string in(utf8);
  std::string out(in.size(), '\0');  // cp1251 never needs more bytes than UTF-8
  char* src = in.data();
  char* dst = out.data();
  size_t src_left = in.size();
  size_t dst_left = out.size();
  // iconv moves both pointers on and lowers both counts as it goes. A failure part way discards
  // the whole text, so a caller never gets half a page.
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1))
    throw std::invalid_argument(errno == EILSEQ ? "text holds a character cp1251 lacks"
                                                : "text is not valid UTF-8");
  // dst_left is what remained unused. "Ёж ё" takes 7 bytes in UTF-8 and 4 in cp1251, so 3 are left
  // over and cut off.
  out.resize(out.size() - dst_left);
  return out;
}

std::string profile_page(const SiteWorld& world, const SitePerson& p, std::size_t page_bytes) {
  // Returns before the wall is added, so a hidden person's page stays short whatever page_bytes
  // says.
  if (p.hidden) {
    return simple_page("Круговид", std::string(kMenu) +
                                       "<div class=\"msg\">Пользователь ограничил доступ к своей "
                                       "странице.</div>\n");
  }
  const std::string full_name =
      p.first_name + " " + (p.patronymic.empty() ? "" : p.patronymic + " ") + p.last_name;
  // The friend list link is the one place in this part of the page that holds the person's own id,
  // so a reader can learn from it whose page this is.
  std::string html = std::string(kHead) + "<title>Круговид | " + full_name + "</title>\n" + kStyle +
                     "</head>\n<body>\n" + kMenu + "<div id=\"profile\">\n<h1>" + full_name +
                     "</h1>\n" + "<div id=\"profileActions\"><a href=\"friend.php?id=" + p.id +
                     "&1\">Друзья (" + std::to_string(p.friends.size()) + ")</a></div>\n";

  html += "<h2>Информация</h2>\n<table class=\"profileTable\">\n";
  // Code 0 stands for a field the person left empty, and then the row is left out altogether.
  if (p.sex_code) html += row("Пол:", search_link("sex", p.sex_code, p.sex));
  if (p.marital_code)
    html += row("Семейное положение:", search_link("state", p.marital_code, p.marital));
  if (!p.icq.empty()) html += row("ICQ:", p.icq);
  // The link text is the address as the person typed it, while href has the scheme added if it was
  // missing. This row also breaks the line between its cells, which row() does not.
  if (!p.homepage.empty()) {
    html +=
        "<tr><td class=\"label\">Веб-сайт:</td>\n<td class=\"data\"><div class=\"dataWrap\">"
        "<a href=\"" +
        p.homepage_address + "\" target=\"_blank\">" + p.homepage + "</a></div></td></tr>\n";
  }
  html += "</table>\n";

  // faculty_of and department_of return null just when university_of does, so inside this branch
  // both can be dereferenced.
  if (const University* u = world.university_of(p)) {
    const Faculty& f = *world.faculty_of(p);
    const Department& d = *world.department_of(p);
    // The full year goes into the link and its last two digits into the text: 2007 is shown as
    // '07.
    const std::string year = std::to_string(p.graduation_year);
    // The year link goes on after the digits: krugovid's reader must pass it over.
    html += "<h2>Образование</h2>\n<table class=\"profileTable\">\n" +
            row("Вуз:", search_link("uid", u->id, u->name) +
                            " <a href='search.php?uid=" + std::to_string(u->id) + "&year=" + year +
                            "'>'" + year.substr(2) + "</a>") +
            row("Факультет:", search_link("fid", f.id, f.name)) +
            row("Кафедра:", search_link("cid", d.id, d.name)) + "</table>\n";
  }

  if (!p.interests.empty()) {
    html += "<h2>Интересы</h2>\n<div class=\"interests\">";
    for (std::size_t i = 0; i < p.interests.size(); ++i) {
      if (i) html += ", ";
      // The query carries cp1251 bytes, hence the conversion before the encoding; the result is
      // ASCII and passes unchanged through the conversion of the whole page. Stray blanks are cut
      // in the link but stay in the visible text.
      html += "<a href='search.php?f=1&f3=" + percent_encoded(to_cp1251(trimmed(p.interests[i]))) +
              "'>" + p.interests[i] + "</a>";
    }
    html += "</div>\n";
  }
  if (!p.clubs.empty()) {
    html += "<h2>Группы</h2>\n<ul class=\"groups\">\n";
    for (int c : p.clubs) {
      const Club& club = world.clubs[c];
      html += "<li><a href='club" + club.id + "'>" + club.name + "</a></li>\n";
    }
    html += "</ul>\n";
  }
  // Must come before add_wall, whose texts are cp1251 already and would be ruined by a second
  // conversion.
  std::string page = to_cp1251(html);
  const std::string tail = "</div>\n</body>\n</html>\n";
  add_wall(page, tail.size(), page_bytes, world, p);
  return page + tail;
}

std::string friends_page(const SiteWorld& world, const SitePerson& p) {
  if (p.hidden) {
    return simple_page("Круговид | Друзья",
                       std::string(kMenu) + "<div class=\"msg\">Список друзей скрыт.</div>\n");
  }
  std::string list;
  for (int i : p.friends) {
    const SitePerson& f = world.people[i];
    if (!list.empty()) list += ", ";
    // The id is written as a bare number, which works because ids do not begin with 0. An entry
    // looks like [1234, {f: 'Анна', l: 'Иванова'}].
    list +=
        "[" + f.id + ", {f: " + js_string(f.first_name) + ", l: " + js_string(f.last_name) + "}]";
  }
  return simple_page(
      "Круговид | Друзья",
      std::string(kMenu) + "<h1>Друзья (" + std::to_string(p.friends.size()) +
          ")</h1>\n<div id=\"friendsList\"></div>\n<script>friendsInfo = {list: [" + list +
          "]}</script>\n<script>\nvar box = document.getElementById('friendsList');\n"
          "for (var i = 0; i < friendsInfo.list.length; ++i) {\n"
          "  var e = friendsInfo.list[i], a = document.createElement('a');\n"
          "  a.href = 'profile.php?id=' + e[0]; a.textContent = e[1].f + ' ' + e[1].l;\n"
          "  box.appendChild(a); box.appendChild(document.createElement('br'));\n}\n</script>\n");
}

std::string club_page(const SiteWorld& world, const Club& club) {
  int members = 0;
  // The index comes from the address, so `club` must be an element of world.clubs itself; a copy
  // would give a meaningless number.
  const int index = static_cast<int>(&club - world.clubs.data());
  // Goes through everybody in the world, hidden people included. A person's club list has no
  // repeats, so each member counts once.
  for (const SitePerson& p : world.people)
    for (int c : p.clubs) members += c == index;
  return simple_page("Круговид | " + club.name,
                     std::string(kMenu) + "<h1>" + club.name +
                         "</h1>\n<p>Участников: " + std::to_string(members) + "</p>\n");
}

std::string login_page(bool wrong_password) {
  return simple_page(
      "Круговид | Вход",
      std::string(wrong_password
                      ? "<div class=\"error\">Не удалось войти: пароль неверный или такого "
                        "пользователя нет.</div>\n"
                      : "") +
          "<form action=\"/login.php\" method=\"get\">\n"
          "E-mail: <input type=\"text\" name=\"email\" /><br />\n"
          "Пароль: <input type=\"password\" name=\"pass\" /><br />\n"
          "<input type=\"submit\" value=\"Войти\" />\n</form>\n");
}

std::string rate_limit_page() {
  return simple_page("Круговид | Ошибка",
                     "<div class=\"error\">Слишком быстро. Подождите несколько секунд и обновите "
                     "страницу.</div>\n");
}

std::string forbidden_page() {
  return simple_page("Круговид | Ошибка",
                     "<div class=\"error\">Доступ запрещён: войдите на сайт.</div>\n"
                     "<a href=\"/index.php\">Вход</a>\n");
}

std::string not_found_page() {
  return simple_page("Круговид | Ошибка", "<div class=\"error\">Страница не найдена.</div>\n");
}

}  // namespace krugovid::demo
