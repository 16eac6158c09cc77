// The profile reader reads a page in one pass. This test holds it to the reader it replaced,
// which ran each search of the page on its own with the regular-expression engine, on
// thousands of pages pieced together from fragments, whole and cut short.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <array>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pages/profile_reader.h"
#include "pages/text.h"

namespace krugovid {
namespace {

// The page's white space. RE2's \s leaves out the vertical tab, so the class is spelt out.
constexpr std::string_view kWs = "[\\t\\n\\x0B\\x0C\\r ]";

// A fixed text of the page layout as the page holds it.
std::string cp1251(std::string_view text) { return utf8_to_cp1251(text); }

// Patterns run on the raw page: Latin-1 mode makes every byte one character, so the
// Cyrillic fixed texts are written as their cp1251 bytes and [^<] also takes 0x80..0xFF.
class Pattern {
 public:
  explicit Pattern(const std::string& pattern) : re_(pattern, options()) {
    if (!re_.ok()) throw std::logic_error("bad page pattern " + pattern + ": " + re_.error());
  }
  const RE2& operator*() const { return re_; }

 private:
  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_case_sensitive(true);
    return o;
  }
  RE2 re_;
};

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

struct SearchLink {
  const char* key;
  std::string PersonData::*field;
};

constexpr std::array<SearchLink, 5> kSearchLinks = {{
    {"uid", &PersonData::univer},
    {"fid", &PersonData::faculty},
    {"cid", &PersonData::dept},
    {"state", &PersonData::marital},
    {"sex", &PersonData::sex},
}};

struct Patterns {
  std::string wrong_password = cp1251("пароль неверный");
  // First word: anything but a space, "<" and line breaks included. Then either more text
  // ending in a space and a last word, or white space only. Runs are greedy, first word first.
  Pattern title{join({"<title>[^<|]*\\| ([^ ]*)(?:[^<]* ([^< ]*)|", kWs, "*)</title>"})};
  Pattern id{"<a href=[\"']friend\\.php\\?id=([0-9]*)&[0-9]+[\"']>[^<]*</a>"};
  std::array<Pattern, kSearchLinks.size()> search{
      Pattern{"<a href='search\\.php\\?uid=[0-9]*'>([^<]*)</a>"},
      Pattern{"<a href='search\\.php\\?fid=[0-9]*'>([^<]*)</a>"},
      Pattern{"<a href='search\\.php\\?cid=[0-9]*'>([^<]*)</a>"},
      Pattern{"<a href='search\\.php\\?state=[0-9]*'>([^<]*)</a>"},
      Pattern{"<a href='search\\.php\\?sex=[0-9]*'>([^<]*)</a>"},
  };
  Pattern club{"<a href='club([0-9]*)'>([^<]*)</a>"};
  Pattern interest{"<a href='search\\.php\\?f=1&f[0-9]=[^']*'>([^<]*)</a>"};
  Pattern homepage{join({"<td class=[^>]*>", kWs, "*", cp1251("Веб-сайт:"), kWs, "*</td>", kWs,
                         "*<td class=\"data\">", kWs, "*<div class=\"dataWrap\">", kWs,
                         "*<a href=[\"']+[^\"']*[\"']+[^>]*>([^<]*)</a>"})};
  Pattern icq{join({"<td class=[\"']+label[\"']+>ICQ:</td>", kWs, "*<td class=[\"']+data[\"']+>",
                    kWs, "*<div class=[\"']+dataWrap[\"']+>", kWs, "*([^<]*)</div>"})};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::string_view view(const re2::StringPiece& sp) { return {sp.data(), sp.size()}; }

bool is_page_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Strips the page's white-space bytes from both ends, before decoding.
std::string_view byte_trim(std::string_view s) {
  while (!s.empty() && is_page_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_page_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::unique_ptr<PersonData> parse_with_searches(std::string_view page) {
  const Patterns& p = patterns();
  const re2::StringPiece whole(page.data(), page.size());

  re2::StringPiece first_word, last_word, id;
  const bool titled = RE2::PartialMatch(whole, *p.title, &first_word, &last_word);
  const bool has_id = RE2::PartialMatch(whole, *p.id, &id);
  // The notice is a post on a person's page, and counts only where no person's page stands.
  if (page.find(p.wrong_password) != std::string_view::npos && !(titled && has_id))
    throw WrongPassword();

  if (!titled) return nullptr;
  std::string name = cp1251_to_utf8(byte_trim(view(first_word)));
  // The last word takes part only when the name text holds a space.
  if (last_word.data() != nullptr && !last_word.empty()) {
    name += ' ';
    name += cp1251_to_utf8(byte_trim(view(last_word)));
  }

  if (!has_id) return nullptr;

  auto person = std::make_unique<PersonData>(std::string(view(id)), std::move(name));

  for (size_t i = 0; i < kSearchLinks.size(); ++i) {
    re2::StringPiece text;
    // Only the first link counts, even when its text is empty.
    if (RE2::PartialMatch(whole, *p.search[i], &text) && !text.empty()) {
      (*person).*kSearchLinks[i].field = cp1251_to_utf8(byte_trim(view(text)));
    }
  }

  re2::StringPiece rest = whole, club_id, club_name;
  while (RE2::FindAndConsume(&rest, *p.club, &club_id, &club_name)) {
    std::string key(view(club_id));
    auto group = std::make_unique<GroupData>(key, cp1251_to_utf8(view(club_name)));
    group->members[person->idnum] = person.get();
    person->groups[key] = std::move(group);
  }

  rest = whole;
  re2::StringPiece interest_text;
  while (RE2::FindAndConsume(&rest, *p.interest, &interest_text)) {
    std::string key = text_trim(to_lower(cp1251_to_utf8(view(interest_text))));
    if (key.empty()) continue;
    auto interest = std::make_unique<Interest>(key);
    interest->members[person->idnum] = person.get();
    person->interests[key] = std::move(interest);
  }

  re2::StringPiece homepage;
  if (RE2::PartialMatch(whole, *p.homepage, &homepage)) {
    std::string text = text_trim(cp1251_to_utf8(view(homepage)));
    if (!text.empty()) person->homepage = std::move(text);
  }

  re2::StringPiece icq;
  if (RE2::PartialMatch(whole, *p.icq, &icq) && !icq.empty()) {
    std::string digits = digits_of(text_trim(cp1251_to_utf8(view(icq))));
    if (!digits.empty()) person->icq = std::move(digits);
  }

  return person;
}

// Everything a reading yields, as text: the fields, the communities and interests, or the
// failure.
std::string outcome(std::unique_ptr<PersonData> (*reader)(std::string_view),
                    const std::string& page) {
  try {
    const std::unique_ptr<PersonData> p = reader(page);
    if (!p) return "no record";
    std::string out = "name=" + p->name + "|id=" + p->idnum + "|univer=" + p->univer +
                      "|faculty=" + p->faculty + "|dept=" + p->dept + "|marital=" + p->marital +
                      "|sex=" + p->sex + "|homepage=" + p->homepage + "|icq=" + p->icq;
    for (const auto& [id, group] : p->groups)
      out += "|club " + id + "=" + group->name + "/" + std::to_string(group->get_size());
    for (const auto& [name, interest] : p->interests)
      out += "|interest " + name + "/" + std::to_string(interest->get_size());
    return out;
  } catch (const WrongPassword& e) {
    return std::string("wrong password: ") + e.what();
  } catch (const DecodeError& e) {
    return std::string("decode error: ") + e.what();
  }
}

const char* const kFragments[] = {
    "<title>В Контакте | Иван Петров</title>",
    "<title>В Контакте | Иван Иванович Петров </title>",
    "<title>В Контакте |  Петров\n</title>",
    "<title>Сайт | Ив<b>ан Пет</title>",
    "<title>нет черты</title>",
    "<title>X | Иван</title><b>Петр Петров</title>",
    "<a href='friend.php?id=42&1'>Друзья</a>",
    "<a href=\"friend.php?id=7&12'>Друзья</a>",
    "<a href='friend.php?id=&5'></a>",
    "<a href='friend.php?id=9&1&x=2'>Друзья</a>",
    "<a href='friend.php?id=3&2'><b>Друзья</b></a>",
    "<a href='search.php?uid=1'>МГУ</a>",
    "<a href='search.php?uid=2'></a>",
    "<a href='search.php?uid=1&year=2008'>'08</a>",
    "<a href='search.php?fid=2'> ВМК </a>",
    "<a href=\"search.php?fid=2\">ВМК</a>",
    "<a href='search.php?cid=3'>\n\tАСВК\r\n</a>",
    "<a href='search.php?cid='><i>x</i></a>",
    "<a href='search.php?state=4'> </a>",
    "<a href='search.php?state=5'>женат</a>",
    "<a href='search.php?sex=2'>мужской</a>",
    "<a href='search.php?sex=1'>\u00A0женский </a>",
    "<a href='club1'>Один</a>",
    "<a href='club22'> Два </a>",
    "<a href='club'>Без номера</a>",
    "<a href='club5'><b>Клуб</b></a>",
    "<a href='club5x'>Клуб</a>",
    "<a href='club1'>a\nb</a>",
    "<a href='search.php?f=1&f3=x'>Чай</a>",
    "<a href='search.php?f=1&f2=%CC'> ЧАЙ </a>",
    "<a href='search.php?f=1&f12=x'>Кофе</a>",
    "<a href='search.php?f=1&f4=a>b'>Книги</a>",
    "<a href='search.php?f=1&f5=y'> \t</a>",
    "<td class=\"label\">Веб-сайт:</td><td class=\"data\"><div class=\"dataWrap\">"
    "<a href=\"http://x.example/\" target=\"_blank\">Мой сайт</a></div></td>",
    "<td class=label>\n Веб-сайт: \n</td>\n<td class=\"data\">\n<div class=\"dataWrap\">\n"
    "<a href=''y''>  Дневник </a>",
    "<td class='label'>Веб-сайт:</td><td class='data'><div class='dataWrap'><a href='z'>z</a>",
    "<td class=\"label\">ICQ:</td><td class=\"data\"><div class=\"dataWrap\">123-456-789</div>",
    "<td class=''label''>ICQ:</td>\n<td class='data'>\n<div class=\"dataWrap\">\n 54 321 \n</div>",
    "<td class=\"label\">ICQ:</td><td class=\"data\"><div class=\"dataWrap\">нет</div>",
    "<td class=\"label\">ICQ:</td><td class=\"data\"><div class=\"dataWrap\">1<b>2</b></div>",
    "<td class=\"x\">",
    "<a href=",
    "<td class=",
    "<title>",
    "<",
    "</a>",
    "<a href='",
    "'>",
    "пароль",
    "текст страницы ",
    "<div class=\"wall\">",
    "\n",
    " | ",
};

TEST(ProfileReader, AgreesWithSeparateSearchesOnPiecedPages) {
  std::mt19937 random(13);
  std::vector<std::string> fragments;
  for (const char* f : kFragments) fragments.push_back(utf8_to_cp1251(f));
  fragments.push_back("\x98");  // undefined in cp1251: a decoding failure where it is captured
  fragments.push_back(utf8_to_cp1251("пароль неверный"));
  int records = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string page;
    for (int n = random() % 24; n > 0; --n) {
      const std::string& f = fragments[random() % fragments.size()];
      // Now and then a fragment cut short, so that matches break off at every place.
      page += random() % 6 == 0 ? f.substr(0, random() % (f.size() + 1)) : f;
    }
    if (round % 3 != 0) page = fragments[0] + page + fragments[6];
    const std::string expected = outcome(&parse_with_searches, page);
    records += expected.starts_with("name=");
    ASSERT_EQ(outcome(&parse_personal_page, page), expected) << page;
  }
  EXPECT_GT(records, 1000);  // most pages make a record, so the fields are compared
}

}  // namespace
}  // namespace krugovid
