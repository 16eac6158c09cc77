#include "pages/text.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <clocale>
#include <string>

namespace krugovid {
namespace {

// UTF-8 of one code point.
std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Windows-1251, bytes 0x80..0xBF; 0 marks 0x98, which the code page leaves undefined.
// 0x00..0x7F are ASCII and 0xC0..0xFF are U+0410..U+044F in order.
constexpr char32_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

char32_t windows_1251(int byte) {
  if (byte < 0x80) return byte;
  if (byte < 0xC0) return kUpperHalf[byte - 0x80];
  return 0x0410 + (byte - 0xC0);
}

TEST(Text, Cp1251MatchesWindowsTableOnEveryByte) {
  std::string all_bytes, all_text;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string byte(1, static_cast<char>(b));
    char32_t cp = windows_1251(b);
    if (cp == 0 && b != 0) {
      EXPECT_THROW(cp1251_to_utf8(byte), DecodeError);
      continue;
    }
    EXPECT_EQ(cp1251_to_utf8(byte), utf8(cp));
    EXPECT_EQ(utf8_to_cp1251(utf8(cp)), byte);
    all_bytes += byte;
    all_text += utf8(cp);
  }
  EXPECT_EQ(cp1251_to_utf8(all_bytes), all_text);
  EXPECT_EQ(utf8_to_cp1251(all_text), all_bytes);
}

TEST(Text, UndefinedByteFailsWithItsPosition) {
  const std::string_view bytes = "\xCF\xE5\x98\xF2";
  try {
    cp1251_to_utf8(bytes);
    FAIL() << "0x98 decoded";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "cannot decode byte 0x98 at offset 2 from cp1251");
    // The byte itself, for a caller that knows which page the bytes are part of.
    EXPECT_EQ(e.at(), bytes.data() + 2);
  }
}

TEST(Text, EncodingFailsOnWhatCp1251CannotHold) {
  struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"caf\xC3\xA9", "character U+00E9 at offset 3 cannot be written in cp1251"},
      // Zero-width space: some converters drop it silently.
      {"a\xE2\x80\x8B"
       "b",
       "character U+200B at offset 1 cannot be written in cp1251"},
      {"\xEF\xBB\xBFx", "character U+FEFF at offset 0 cannot be written in cp1251"},
      {"\xC2\x98", "character U+0098 at offset 0 cannot be written in cp1251"},
      {"\xF0\x9F\x98\x80", "character U+1F600 at offset 0 cannot be written in cp1251"},
      {"ab\xFF", "invalid UTF-8 at offset 2"},
      {"ab\xD0", "invalid UTF-8 at offset 2"},
      {"\xED\xA0\x80", "invalid UTF-8 at offset 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      utf8_to_cp1251(c.text);
      ADD_FAILURE() << "encoded";
    } catch (const DecodeError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(Text, EmptyAndLongTexts) {
  EXPECT_EQ(cp1251_to_utf8(""), "");
  EXPECT_EQ(utf8_to_cp1251(""), "");
  std::string long_bytes(100000, '\xEF');  // "п", two bytes each in UTF-8
  std::string text = cp1251_to_utf8(long_bytes);
  EXPECT_EQ(text.size(), 200000u);
  EXPECT_EQ(utf8_to_cp1251(text), long_bytes);
}

TEST(Text, LowerCase) {
  struct {
    std::string in, out;
  } cases[] = {
      {"ИВАН Ivan", "иван ivan"},
      {"ЁЖИК", "ёжик"},
      {"ЇЄІЎҐ", "їєіўґ"},
      {"already lower", "already lower"},
      {"", ""},
      // One character becomes two.
      {"\xC4\xB0", "i\xCC\x87"},
      // Final sigma takes its own form.
      {"ΟΔΟΣ", "οδος"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_lower(c.in), c.out);
  }
  EXPECT_THROW(to_lower("\xFF"), DecodeError);
}

// Texts of ASCII and Cyrillic letters take a quicker road than others; both must agree. A
// Greek letter sends a text the other way.
TEST(Text, LowerCaseOfEveryCp1251CharacterAgreesAlone) {
  for (int b = 1; b < 256; ++b) {
    if (b == 0x98) continue;
    const std::string c = cp1251_to_utf8(std::string(1, static_cast<char>(b)));
    SCOPED_TRACE(c);
    const std::string alone = to_lower(c);
    EXPECT_EQ(to_lower(c + "\u03A9"), alone + "\u03C9");
    EXPECT_EQ(to_lower("\u03A9" + c + c), "\u03C9" + alone + alone);
  }
}

TEST(Text, LowerCaseIgnoresTurkishLocale) {
  std::string saved_c_locale = std::setlocale(LC_ALL, nullptr);
  std::string saved_icu_locale = uloc_getDefault();
  std::setlocale(LC_ALL, "tr_TR.UTF-8");  // may be missing; the ICU default below suffices
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr", &status);
  ASSERT_TRUE(U_SUCCESS(status));

  // The environment is really Turkish now: a locale-less call gives the dotless i.
  UChar upper[] = u"I";
  UChar lower[4] = {};
  u_strToLower(lower, 4, upper, 1, nullptr, &status);
  EXPECT_EQ(lower[0], u'\u0131');

  EXPECT_EQ(to_lower("IVAN I"), "ivan i");

  std::setlocale(LC_ALL, saved_c_locale.c_str());
  uloc_setDefault(saved_icu_locale.c_str(), &status);
}

TEST(Text, TrimStripsTheWhiteSpaceCp1251CanYield) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\x1C\x1D\x1E\x1Fword\x1F", "word"},
      {"\xC2\xA0 \xC2\xA0name\xC2\xA0", "name"},
      {"  two  words ", "two  words"},
      {"in\xC2\xA0side", "in\xC2\xA0side"},
      // Neither U+0085 nor U+2003 is white space that cp1251 can yield.
      {"\xC2\x85x\xE2\x80\x83", "\xC2\x85x\xE2\x80\x83"},
      {"\xD0\x9F\xC2\xA0", "\xD0\x9F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text_trim(c.in), c.out);
  }
}

// What a line-based file must not take from a name: every control character and line break,
// one space each, whatever its length in UTF-8.
TEST(Text, BlankControlsKeepsANameOnOneLine) {
  struct {
    std::string in, out;
  } cases[] = {
      {"Анна Егорова", "Анна Егорова"},
      {"Анна\nЕгорова", "Анна Егорова"},
      {std::string("a\0b\r\n\tc\x1b[31m\x7f", 13), "a b   c [31m "},
      {"NEL\xC2\x85 C1\xC2\x9F end\xC2\xA0kept", "NEL  C1  end\xC2\xA0kept"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9\xE2\x80\xA6", "line para \xE2\x80\xA6"},
      {"cut\xC2", "cut\xC2"},
      {"cut\xE2\x80", "cut\xE2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(blank_controls(c.in), c.out);
  }
}

TEST(Text, CutShortNeverSplitsACharacter) {
  struct {
    std::string in;
    size_t most;
    std::string out;
  } cases[] = {
      {"1234567", 4, "1234…"}, {"1234", 4, "1234"}, {"", 0, ""},
      {"Анна", 3, "А…"},  // the second letter's first byte would be half of it
      {"Анна", 4, "Ан…"},      {"xyz", 0, "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cut_short(c.in, c.most), c.out);
  }
}

}  // namespace
}  // namespace krugovid
