/*
 * Pins the exact text that script_escape, whole_decimal and the one-argument jscript_repr return.
 * The first two tests run tables of inputs; the last two fill person records by hand and compare
 * whole entries. Friend lists hold pointers to map entries, so each map must outlive the calls
 * that read it.
 */
#include "report/script_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace krugovid {
namespace {

// In "<<//" the first "<" passes alone, the second takes one slash with it as "<\/", and the last
// slash stays plain. U+2027 and U+202A share their first two UTF-8 bytes with the escaped
// separators, so only the third byte tells them apart.
TEST(ScriptEscape, EscapesWhatWouldEndTheLiteralOrTheScript) {
  struct {
    std::string in;
    std::string expect;
  } cases[] = {
      {"", ""},
      {"Имя Фамилия", "Имя Фамилия"},
      {"O'Brien", "O\\'Brien"},
      {"a\\b", "a\\\\b"},
      {"a\\'", "a\\\\\\'"},
      {"x</script>y", "x<\\/script>y"},
      {"<<//", "<<\\//"},
      {"<!--x-->", "<\\!--x-->"},
      {"<!-x", "<!-x"},
      {"<b>", "<b>"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"\u2027\u202A", "\u2027\u202A"},
      {"тест<", "тест<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(script_escape(c.in), c.expect);
  }
}

// -0.4 becomes "0", not "-0", because the cast to an integer drops the sign with the fraction.
TEST(ScriptEscape, WholeDecimalDropsTheFractionTowardZero) {
  struct {
    double in;
    std::string expect;
  } cases[] = {
      {812.97, "812"}, {533.89, "533"}, {666.11, "666"}, {600.0, "600"},
      {-3.7, "-3"},    {-0.4, "0"},     {0.0, "0"},      {-80.0, "-80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(whole_decimal(c.in), c.expect);
  }
}

TEST(JscriptRepr, WritesTheEntryWithItsOwnLineFeed) {
  PersonData person("303", "Имя3 Фамилия3");
  person.x = 533.89;
  person.y = 673;
  person.tr = true;
  EXPECT_EQ(jscript_repr(person), "new Person('Имя3 Фамилия3', '303', 533, 673, 1, [])\n");

  person.tr = false;
  person.x = -3.7;
  person.y = -12;
  // The ids are the friend map's keys, whatever id the record carries.
  PersonData other("1010", "x");
  PersonData third("202", "y");
  const PersonMap friend_map = {{"202", &third}, {"101", &other}};
  person.friends = {friend_map.entry("101")};
  EXPECT_EQ(jscript_repr(person), "new Person('Имя3 Фамилия3', '303', -3, -12, 0, ['101'])\n");

  // In the order of the list, which the friend map gives.
  person.friends = {friend_map.entry("202"), friend_map.entry("101")};
  // The ids are not sorted: '202' stays ahead of '101'.
  EXPECT_EQ(jscript_repr(person),
            "new Person('Имя3 Фамилия3', '303', -3, -12, 0, ['202','101'])\n");
}

// Position and flag are left unset, so the three zeros rest on the record's defaults.
TEST(JscriptRepr, EscapesNameIdAndMutualIds) {
  PersonData person("1'2", "O'Neil </script><!--\u2028");
  PersonData other("3</", "z");
  const PersonMap friend_map = {{"3</", &other}};
  person.friends = {friend_map.entry("3</")};
  EXPECT_EQ(jscript_repr(person),
            "new Person('O\\'Neil <\\/script><\\!--\\u2028', '1\\'2', 0, 0, 0, ['3<\\/'])\n");
}

}  // namespace
}  // namespace krugovid
