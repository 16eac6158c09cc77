/*
 * Pins what parse_personal_page and profile_page_kind make of a profile page. Cases are written in
 * UTF-8 as small HTML fragments, turned into cp1251 bytes by cp and read; the record's fields,
 * which come back in UTF-8, are then compared with the expected text. A reading ends in one of
 * three ways that the tests keep apart: a record, a null pointer where the title or the id link
 * does not fit, or an exception (WrongPassword, DecodeError). Where a table varies the body,
 * page() supplies a good title and id link around it, so that the item under test alone decides
 * the result.
 */
#include "pages/profile_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pages/text.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::read_file;

std::string cp(std::string_view utf8) { return utf8_to_cp1251(utf8); }

// A link that the id pattern accepts, giving the id "42". A page without such a link yields no
// record.
constexpr std::string_view kIdLink = "<a href='friend.php?id=42&1'>Друзья</a>";

// A page with the given name text in its title, the id link and `body` (all UTF-8 here,
// cp1251 on the page).
std::string page(std::string_view name_text, std::string_view body = "") {
  // The body stands before the id link, so a link in the body that also fits the id pattern would
  // come first and replace 42.
  return cp(std::string("<html><head><title>В Контакте | ") + std::string(name_text) +
            "</title></head><body>" + std::string(body) + std::string(kIdLink) + "</body></html>");
}

// The names come out in the map's key order, which is byte order, so expected lists must be
// written sorted and not in page order.
std::vector<std::string> interest_names(const PersonData& p) {
  std::vector<std::string> names;
  for (const auto& [name, interest] : p.interests) names.push_back(name);
  return names;
}

TEST(ProfileReader, ReadsRealPage) {
  std::string bytes = read_file("testdata/profile.html");
  // Stops here when the test data is empty, so that this is not mistaken for a page the reader
  // cannot read.
  ASSERT_FALSE(bytes.empty());
  auto p = parse_personal_page(bytes);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Анна Волкова");
  EXPECT_EQ(p->idnum, "1048576");
  EXPECT_EQ(p->sex, "женский");
  EXPECT_EQ(p->marital, "не замужем");
  EXPECT_EQ(p->univer, "МГУ им. М.В. Ломоносова");
  EXPECT_EQ(p->faculty, "Механико-математический");
  EXPECT_EQ(p->dept, "Кафедра вычислительной математики");
  EXPECT_EQ(p->icq, "123456789");
  EXPECT_EQ(p->homepage, "Мой дневник");
  // Interest names are lower-cased by the reader and sorted by the map: "мастер…" comes before
  // "музыка" because а precedes у.
  EXPECT_EQ(interest_names(*p), (std::vector<std::string>{"мастер и маргарита", "музыка", "фото"}));
  ASSERT_EQ(p->groups.size(), 3u);
  EXPECT_EQ(p->groups.at("1234")->name, "Мехмат МГУ");
  EXPECT_EQ(p->groups.at("77")->name, "Фотоклуб «Диафрагма»");
  // Community names keep their outer spaces, unlike interest names and the search link texts.
  EXPECT_EQ(p->groups.at("5")->name, " Любители чая ");
  // A profile page leaves the friend list and the friend total at their initial values.
  EXPECT_TRUE(p->friends.empty());
  EXPECT_EQ(p->total_friends_num, 0);
}

TEST(ProfileReader, CommunitiesAndInterestsHoldThePerson) {
  auto p = parse_personal_page(
      page("Иван Петров", "<a href='club7'>Клуб</a><a href='search.php?f=1&f2=x'>Чай</a>"));
  ASSERT_NE(p, nullptr);
  // The reference points into a record that p owns, so p must outlive it.
  const GroupData& group = *p->groups.at("7");
  EXPECT_EQ(group.idnum, "7");
  EXPECT_EQ(group.get_size(), 1);
  // Members are raw pointers back to the person, filed under the person's own id, 42 from kIdLink.
  // The pointer must be the returned record itself and not a copy.
  EXPECT_EQ(group.members.at("42"), p.get());
  const Interest& interest = *p->interests.at("чай");
  EXPECT_EQ(interest.name, "чай");
  EXPECT_EQ(interest.get_size(), 1);
  EXPECT_EQ(interest.members.at("42"), p.get());

  // A second reading makes records of its own.
  auto again = parse_personal_page(page("Иван Петров", "<a href='club7'>Клуб</a>"));
  // Both results are still alive here, so different addresses do mean different records; had p
  // been freed, its address could have been used again.
  EXPECT_NE(again->groups.at("7").get(), p->groups.at("7").get());
  EXPECT_EQ(again->groups.at("7")->members.at("42"), again.get());
}

TEST(ProfileReader, Name) {
  // The name is the first word and the last word, split at spaces, with the middle dropped: "Иван
  // Иванович Петров" gives "Иван Петров". A space at the end makes the last word empty, so "Иван
  // Петров " gives just "Иван". One newline at the end is dropped after that split, which is why
  // "Иван Петров \n" keeps the joining space, "Иван ". The last word may not contain "<", while
  // the first may.
  struct {
    std::string name_text;
    std::optional<std::string> name;  // nullopt: no record
  } cases[] = {
      {"Иван", "Иван"},
      {"Иван Петров", "Иван Петров"},
      {"Иван Иванович Петров", "Иван Петров"},
      {"Иван Петров ", "Иван"},
      {"Иван Иванович Петров ", "Иван"},
      {"Иван Петров\n", "Иван Петров"},
      {"Иван\n", "Иван"},
      {"Иван Петров \n", "Иван "},
      {" Петров", " Петров"},
      {"", ""},
      {"Иван\tПетров", "Иван\tПетров"},
      {"Иван\u00A0Петров", "Иван\u00A0Петров"},
      // Line breaks and "<" do not end the first word.
      {"Иван\nИванович Петров", "Иван\nИванович Петров"},
      {"Ив<b>ан Петров", "Ив<b>ан Петров"},
      {"Иван Пет<b>ров", std::nullopt},
  };
  for (const auto& c : cases) {
    // One loop runs the whole table, so the trace tells which case failed.
    SCOPED_TRACE(c.name_text);
    auto p = parse_personal_page(page(c.name_text));
    // A case with no name expects no record at all; it must leave the loop body here, before p is
    // dereferenced below.
    if (!c.name) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, *c.name);
    EXPECT_EQ(p->idnum, "42");
  }
}

TEST(ProfileReader, TitleForms) {
  // The first bar in the title must have a space on both sides, and no "<" may stand before it.
  // "A|B | Иван" therefore fails at its first bar, whereas "A | B | Иван" is split at the first
  // bar and leaves "B | Иван", whose first and last words give "B Иван". A title that does not fit
  // is passed over for a later one, and the tag's letter case counts.
  struct {
    std::string page;
    std::optional<std::string> name;
  } cases[] = {
      {"<title>В Контакте |Иван</title>", std::nullopt},
      {"<title>Иван Петров</title>", std::nullopt},
      {"<title>a<b> | Иван</title>", std::nullopt},
      {"<TITLE>X | Иван</TITLE>", std::nullopt},
      {"<title>X | Иван", std::nullopt},
      {"<title>nothing here</title><title>X | Иван</title>", "Иван"},
      {"<title>A|B | Иван</title>", std::nullopt},
      {"<title>A | B | Иван</title>", "B Иван"},
      // The first word runs on as long as a match allows, across a closing title.
      {"<title>X | Иван</title><b>Петр Петров</title>", "Иван</title><b>Петр Петров"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // The id link is always added, so a null result can come only from the title.
    auto p = parse_personal_page(cp(c.page + std::string(kIdLink)));
    if (!c.name) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, *c.name);
  }
}

TEST(ProfileReader, Id) {
  // The id is the run of digits after "id=", which may be empty, followed by "&", at least one
  // digit and a closing quote. The two quotes need not be the same kind. The link text may hold a
  // newline but no tag, and a link that fails is passed over: id=1 with <b> inside gives way to
  // id=9. Of two links that fit, the first wins.
  struct {
    std::string link;
    std::optional<std::string> id;
  } cases[] = {
      {"<a href=\"friend.php?id=123&1\">Друзья</a>", "123"},
      {"<a href='friend.php?id=123&12'>Друзья</a>", "123"},
      {"<a href=\"friend.php?id=123&1'>Друзья</a>", "123"},
      {"<a href='friend.php?id=&5'></a>", ""},
      {"<a href='friend.php?id=123&1&x=2'>Друзья</a>", std::nullopt},
      {"<a href='friend.php?id=123&'>Друзья</a>", std::nullopt},
      {"<a href='friend.php?id=123'>Друзья</a>", std::nullopt},
      {"<a href=friend.php?id=123&1>Друзья</a>", std::nullopt},
      {"<a href='friend.php?id=1&2'><b>Друзья</b></a>", std::nullopt},
      {"<a href='friend.php?id=1&2'><b>x</b></a><a href='friend.php?id=9&2'>y</a>", "9"},
      {"<a href='friend.php?id=1&2'>a\nb</a><a href='friend.php?id=9&2'>y</a>", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    // Built by hand because page() would add the link with id 42, and the reader would find that
    // one wherever the tested link does not fit.
    auto p = parse_personal_page(cp("<title>X | Иван</title>" + c.link));
    if (!c.id) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->idnum, *c.id);
  }
}

TEST(ProfileReader, SearchLinks) {
  struct Fields {
    // The defaults repeat the initial values of PersonData, so an expectation of {} means that the
    // reader left these fields alone, and {"МГУ"} sets univer and nothing else.
    std::string univer = "", faculty = "", dept = "", marital = "не указан", sex = "не указан";
  };
  // Each field has its own parameter: uid for univer, fid for faculty, cid for dept, state for
  // marital and sex for sex. The text is trimmed of byte white space. A blank link still
  // overwrites the field, so marital turns from "не указан" into "".
  struct {
    std::string body;
    Fields expect;
  } cases[] = {
      {"", {}},
      {"<a href='search.php?uid=1'>МГУ</a><a href='search.php?fid=2'> ВМК </a>"
       "<a href='search.php?cid=3'>\n\tАСВК\r\n</a><a href='search.php?state=4'>женат</a>"
       "<a href='search.php?sex=2'>мужской</a>",
       {"МГУ", "ВМК", "АСВК", "женат", "мужской"}},
      // The first link decides, even with an empty text.
      {"<a href='search.php?uid=1'></a><a href='search.php?uid=2'>МГУ</a>", {}},
      {"<a href='search.php?uid=1'>МГУ</a><a href='search.php?uid=2'>СПбГУ</a>", {"МГУ"}},
      // White space only: empty, not the initial value.
      {"<a href='search.php?state=1'> </a><a href='search.php?sex=1'>\n</a>", {"", "", "", "", ""}},
      // Addresses that go on after the digits, and double quotes, are other forms.
      {"<a href='search.php?uid=1&year=2008'>'08</a><a href='search.php?uid=1'>МГУ</a>", {"МГУ"}},
      {"<a href=\"search.php?uid=1\">МГУ</a>", {}},
      {"<a href='search.php?uid='>без номера</a>", {"без номера"}},
      {"<a href='search.php?uid=1'><b>МГУ</b></a>", {}},
      // The no-break space is no byte white space.
      {"<a href='search.php?uid=1'>\u00A0МГУ </a>", {"\u00A0МГУ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = parse_personal_page(page("Иван", c.body));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->univer, c.expect.univer);
    EXPECT_EQ(p->faculty, c.expect.faculty);
    EXPECT_EQ(p->dept, c.expect.dept);
    EXPECT_EQ(p->marital, c.expect.marital);
    EXPECT_EQ(p->sex, c.expect.sex);
  }
}

TEST(ProfileReader, Communities) {
  // The key is the digits after "club", possibly none. For an id given twice the last name wins,
  // the opposite of the search links, where the first link decides.
  struct {
    std::string body;
    std::map<std::string, std::string> groups;
  } cases[] = {
      {"<a href='club1'>Один</a>, <a href='club22'> Два </a>", {{"1", "Один"}, {"22", " Два "}}},
      {"<a href='club'>Без номера</a>", {{"", "Без номера"}}},
      {"<a href='club5'></a>", {{"5", ""}}},
      {"<a href='club5'>Старое</a><a href='club5'>Новое</a>", {{"5", "Новое"}}},
      {"<a href='club5'><b>Клуб</b></a>", {}},
      {"<a href=\"club5\">Клуб</a><a href='club5x'>Клуб</a>", {}},
      {"<a href='club5'>a\nb</a>", {{"5", "a\nb"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = parse_personal_page(page("Иван", c.body));
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> groups;
    for (const auto& [id, group] : p->groups) {
      EXPECT_EQ(id, group->idnum);
      // Holds for a club linked twice as well: the person is counted once.
      EXPECT_EQ(group->get_size(), 1);
      // Copied into a plain map so that one comparison also catches communities the case does not
      // expect.
      groups[id] = group->name;
    }
    EXPECT_EQ(groups, c.groups);
  }
}

TEST(ProfileReader, Interests) {
  // Names are trimmed, here including the no-break space, and lower-cased, Cyrillic too, so
  // "Музыка" and " МУЗЫКА\n" become one interest. Names that are blank after trimming are dropped.
  // The address needs f=1 and then f with a single digit, as f1 or f3; f12 does not fit, but the
  // value after "=" may be empty.
  struct {
    std::string body;
    std::vector<std::string> names;
  } cases[] = {
      {"<a href='search.php?f=1&f1=a'>Музыка</a><a href='search.php?f=1&f3=b'> МУЗЫКА\n</a>",
       {"музыка"}},
      {"<a href='search.php?f=1&f1=a'>Jazz and ROCK</a>", {"jazz and rock"}},
      {"<a href='search.php?f=1&f12=a'>Музыка</a>", {}},
      {"<a href='search.php?f=1&f1='>Музыка</a>", {"музыка"}},
      {"<a href='search.php?f=1&f1=a'> </a><a href='search.php?f=1&f1=a'>\u00A0</a>", {}},
      {"<a href='search.php?f=1&f1=a'></a>", {}},
      {"<a href=\"search.php?f=1&f1=a\">Музыка</a>", {}},
      {"<a href='search.php?f=2&f1=a'>Музыка</a>", {}},
      {"<a href='search.php?f=1&f1=a'>\u00A0Ёлки\u00A0</a>", {"ёлки"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = parse_personal_page(page("Иван", c.body));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(interest_names(*p), c.names);
    for (const auto& [name, interest] : p->interests) EXPECT_EQ(name, interest->name);
  }
}

// A home page row as the site writes it, with `cell` and `wrap` as the data cell and wrapper.
std::string homepage_row(std::string_view link, std::string_view cell = "<td class=\"data\">",
                         std::string_view wrap = "<div class=\"dataWrap\">") {
  // The white space between the tags is part of the test: the reader has to step over it between
  // label, cell, wrapper and link.
  return "<tr><td class=\"label\">\n Веб-сайт:\n</td>\n" + std::string(cell) + "\n " +
         std::string(wrap) + "\n " + std::string(link) + "</div></td></tr>";
}

TEST(ProfileReader, HomePage) {
  // The home page is the link's text, not its address, trimmed with the no-break space included.
  // The data cell and the wrapper must have double quotes, but the label cell's attributes are
  // free, as class=x shows in the last case. That case also shows that the first row wins.
  struct {
    std::string body;
    std::string homepage;
  } cases[] = {
      {homepage_row("<a href=\"http://a.ru\">http://a.ru</a>"), "http://a.ru"},
      {homepage_row("<a href='http://a.ru' target='_blank'>Мой сайт</a>"), "Мой сайт"},
      {homepage_row("<a href=\"\"http://a.ru\"\">\u00A0сайт\n</a>"), "сайт"},
      {homepage_row("<a href=\"http://a.ru\"> </a>"), ""},
      {homepage_row("<a href=\"http://a.ru\"><b>сайт</b></a>"), ""},
      {homepage_row("<a href=\"http://a.ru\">сайт</a>", "<td class='data'>"), ""},
      {homepage_row("<a href=\"http://a.ru\">сайт</a>", "<td class=\"data\">",
                    "<div class='dataWrap'>"),
       ""},
      {"<td class=x>Веб-сайт:</td><td class=\"data\"><div class=\"dataWrap\">"
       "<a href=\"u\">first</a>" +
           homepage_row("<a href=\"v\">second</a>"),
       "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = parse_personal_page(page("Иван", c.body));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->homepage, c.homepage);
  }
}

// q is written on both sides of each class name, so it can be any text: "\"'" gives two quote
// characters on each side, and an empty q gives unquoted attributes.
std::string icq_row(std::string_view value, std::string_view q = "\"") {
  std::string quote(q);
  return "<td class=" + quote + "label" + quote + ">ICQ:</td>\n <td class=" + quote + "data" +
         quote + ">\n  <div class=" + quote + "dataWrap" + quote + ">\n" + std::string(value) +
         "</div>";
}

TEST(ProfileReader, Icq) {
  // Only the digits of the value are kept: "номер: 1, 2" gives "12", and a value without digits
  // gives "". A value that starts with a tag is not read, and neither is a row without quotes.
  // With two rows the first decides, so 99 is not used.
  struct {
    std::string body;
    std::string icq;
  } cases[] = {
      {icq_row("123456"), "123456"},
      {icq_row("  123-456-789\n"), "123456789"},
      {icq_row("123 456 789"), "123456789"},
      {icq_row("нет"), ""},
      {icq_row(""), ""},
      {icq_row("<b>123</b>"), ""},
      {icq_row("12345", "'"), "12345"},
      {icq_row("12345", "\"'"), "12345"},
      {icq_row("12345", ""), ""},
      {icq_row("номер: 1, 2\u00A0") + icq_row("99"), "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = parse_personal_page(page("Иван", c.body));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->icq, c.icq);
  }
}

TEST(ProfileReader, ItemsMayStandAnywhere) {
  // The title comes last and the ICQ row first, the reverse of page(), so a reader that went
  // through the page once in a fixed order would fail here.
  std::string bytes =
      cp(icq_row("777") + "<a href='club3'>К</a><a href='search.php?uid=1'>МГУ</a>" +
         std::string(kIdLink) + "<title>X | Иван Петров</title>");
  auto p = parse_personal_page(bytes);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Иван Петров");
  EXPECT_EQ(p->idnum, "42");
  EXPECT_EQ(p->icq, "777");
  EXPECT_EQ(p->univer, "МГУ");
  EXPECT_EQ(p->groups.size(), 1u);
}

// The notice fails a page only where no person's page stands: the login form, or what the
// site shows after a lost session. On a person's page it is a post like any other.
TEST(ProfileReader, WrongPasswordOnlyWhereNoPersonsPageStands) {
  // Each of these two pages has one half of what makes a person's page, so the notice still counts
  // on both.
  const std::string title_only = cp("<title>В Контакте | Иван</title><p>пароль неверный</p>");
  const std::string link_only = cp(std::string(kIdLink) + "<p>пароль неверный</p>");
  // The label is there for the trace, since the cp1251 bytes would be unreadable in it.
  const struct {
    const char* what;
    std::string bytes;
    ProfilePageKind kind;
  } cases[] = {
      {"login form", cp("<html><body>Логин или пароль неверный</body></html>"),
       ProfilePageKind::wrong_password},
      {"the notice alone", cp("пароль неверный"), ProfilePageKind::wrong_password},
      {"a title without the id link", title_only, ProfilePageKind::wrong_password},
      {"the id link without a title", link_only, ProfilePageKind::wrong_password},
      {"a post on a person's page", page("Иван Петров", "<p>мой пароль неверный</p>"),
       ProfilePageKind::person},
      {"after the id link", page("Иван") + cp("пароль неверный"), ProfilePageKind::person},
      {"another letter case", cp("Пароль неверный"), ProfilePageKind::other},
      {"nothing of the site", cp("<html></html>"), ProfilePageKind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(profile_page_kind(c.bytes), c.kind);
    // The two functions must agree: wrong_password goes with the exception, person with a record,
    // and other with a null pointer and no exception.
    if (c.kind == ProfilePageKind::wrong_password) {
      try {
        parse_personal_page(c.bytes);
        // Reached only when nothing was thrown. EXPECT_THROW would check the type but not the
        // message, hence the try block.
        ADD_FAILURE() << "no failure";
      } catch (const WrongPassword& e) {
        EXPECT_STREQ(e.what(), "Wrong password");
      }
    } else {
      EXPECT_EQ(parse_personal_page(c.bytes) != nullptr, c.kind == ProfilePageKind::person);
    }
  }
  const std::unique_ptr<PersonData> p = parse_personal_page(page("Иван Петров", "пароль неверный"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Иван Петров");
  EXPECT_EQ(p->idnum, "42");
}

TEST(ProfileReader, UndefinedByteInACaptureFails) {
  // The byte 0x98 between `before` and `after` on an otherwise good page.
  auto with_bad_byte = [](std::string_view before, std::string_view after) {
    // The byte is added after the conversion because cp takes UTF-8. 0x98 is the one byte value
    // that cp1251 leaves undefined.
    return cp("<title>X | Иван</title>") + cp(kIdLink) + cp(before) + "\x98" + cp(after);
  };
  // Each page puts the byte inside one captured text: the name, the university, a community, an
  // interest, the ICQ value and the home page. In the ICQ case the last 6 characters, "</div>",
  // are cut off so that the byte lands inside the value.
  std::string pages[] = {
      cp("<title>X | Ив") + "\x98" + cp(std::string("ан</title>") + std::string(kIdLink)),
      with_bad_byte("<a href='search.php?uid=1'>", "</a>"),
      with_bad_byte("<a href='club1'>", "</a>"),
      with_bad_byte("<a href='search.php?f=1&f1=x'>", "</a>"),
      with_bad_byte(icq_row("1").substr(0, icq_row("1").size() - 6), "</div>"),
      with_bad_byte("<td class=l>Веб-сайт:</td><td class=\"data\"><div class=\"dataWrap\">"
                    "<a href='u'>",
                    "</a>"),
  };
  for (const auto& bytes : pages) {
    // The title and the id link fit on these pages, so the failure comes from decoding; a null
    // pointer would not pass.
    EXPECT_THROW(parse_personal_page(bytes), DecodeError);
  }
  // Outside the captures the byte does no harm.
  auto p = parse_personal_page(page("Иван") + "\x98");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Иван");
}

}  // namespace
}  // namespace krugovid
