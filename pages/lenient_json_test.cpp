/*
 * Checks parse_lenient_json in its form without a sink, from the outside: text goes in, and a json
 * value or a LenientJsonError comes out. Three tests run over tables of inputs, with the input as
 * the trace, so a failure names the row it came from. Two more build very deep texts around
 * kMaxDepth and read a directory of conformance files from disk. The tests share no state and can
 * run in any order.
 */
#include "pages/lenient_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/temp_dir.h"

namespace krugovid {
namespace {

using testing::read_file;

using nlohmann::json;

// Several rows fix a choice rather than plain syntax. Of two equal keys the later value wins, a
// lone surrogate escape becomes U+FFFD, and a backslash before a line break removes both, with
// "\r\n" taken as one break. The row with \0 gives its length, 11, because a std::string made from
// the bare literal would end at the zero byte.
TEST(LenientJson, ReadsJavaScriptLiterals) {
  struct {
    std::string in;
    // In a braced json value, a list made up only of pairs that start with a string becomes an
    // object, and other lists become arrays: {{"a", 1}} is {"a": 1}. Empty containers are
    // therefore spelt json::array() and json::object().
    json out;
  } cases[] = {
      {"{list: [[1, {f: 'A', l: \"B\"},],],}", {{"list", {{1, {{"f", "A"}, {"l", "B"}}}}}}},
      {"// comment\n{/* one */a/**/:/***/1 // two\n}", {{"a", 1}}},
      {"{while: 1, $_: 2, ключ: 3, sig\\u03A3ma: 4, 'q': 5}",
       {{"while", 1}, {"$_", 2}, {"ключ", 3}, {"sigΣma", 4}, {"q", 5}}},
      {"{a: 1, a: 2}", {{"a", 2}}},
      {"[]", json::array()},
      {"{}", json::object()},
      {"[[[]], {}]", {{json::array()}, json::object()}},
      {"[null, true, false]", {nullptr, true, false}},
      {"'it\\'s \"quoted\"'", "it's \"quoted\""},
      {"\"\\u0416\\uD83D\\uDE00\"", "Ж😀"},
      {"'\\uD800x'", "\uFFFDx"},
      {"'a\\\nb\\\r\nc\\\rd\\\u2028e'", "abcde"},
      {"'\\x41\\0\\v\\q\\b\\f\\n\\r\\t\\/\\\\'", std::string("A\0\vq\b\f\n\r\t/\\", 11)},
      {"'tab\there\u2028'", "tab\there\u2028"},
      {"\"\"", ""},
      {"\xEF\xBB\xBF\u00A0[\u3000]\u2029", json::array()},
      // A script's closing semicolon.
      {"{a: 1};", {{"a", 1}}},
      {"[] ; // end", json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_lenient_json(c.in), c.out);
  }
}

// The rows walk the edges of the number types. 9223372036854775807 is still a signed integer, one
// more is unsigned, and 18446744073709551616, one past the unsigned range, becomes a float. A
// point or an exponent makes a float even of a whole value such as 1e3. Overflow gives infinity
// and underflow gives zero, not an error.
TEST(LenientJson, Numbers) {
  struct {
    std::string in;
    json out;
    // Kept apart from the value because json equality compares numbers across types: 1000 equals
    // 1000.0, so the value check alone would miss a wrong type.
    json::value_t type;
  } cases[] = {
      {"0", 0, json::value_t::number_integer},
      {"-0", 0, json::value_t::number_integer},
      {"+17", 17, json::value_t::number_integer},
      {"-17", -17, json::value_t::number_integer},
      {"0x1F", 31, json::value_t::number_integer},
      {"-0Xff", -255, json::value_t::number_integer},
      {"0xC8e4", 0xC8E4, json::value_t::number_integer},
      {"9223372036854775807", INT64_MAX, json::value_t::number_integer},
      {"-9223372036854775808", INT64_MIN, json::value_t::number_integer},
      {"9223372036854775808", 9223372036854775808u, json::value_t::number_unsigned},
      {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, json::value_t::number_unsigned},
      {"18446744073709551616", 18446744073709551616.0, json::value_t::number_float},
      {"-9223372036854775809", -9223372036854775809.0, json::value_t::number_float},
      {"0x10000000000000000", 18446744073709551616.0, json::value_t::number_float},
      {"1.5", 1.5, json::value_t::number_float},
      {".5", 0.5, json::value_t::number_float},
      {"-5.", -5.0, json::value_t::number_float},
      {"1e3", 1000.0, json::value_t::number_float},
      {"2E-2", 0.02, json::value_t::number_float},
      {"1e400", INFINITY, json::value_t::number_float},
      {"-1e400", -INFINITY, json::value_t::number_float},
      {"1e-400", 0.0, json::value_t::number_float},
      {"0." + std::string(400, '0') + "1", 0.0, json::value_t::number_float},
      {"1" + std::string(400, '0') + ".5", INFINITY, json::value_t::number_float},
      {"Infinity", INFINITY, json::value_t::number_float},
      {"-Infinity", -INFINITY, json::value_t::number_float},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    json v = parse_lenient_json(c.in);
    EXPECT_EQ(v.type(), c.type);
    EXPECT_EQ(v, c.out);
  }
  // NaN is not equal to itself, so these inputs cannot be rows of the table above.
  for (std::string nan : {"NaN", "+NaN", "-NaN"}) {
    json v = parse_lenient_json(nan);
    EXPECT_TRUE(v.is_number_float() && std::isnan(v.get<double>())) << nan;
  }
}

// Columns count characters, not bytes: in the row with Cyrillic text the stray x is at column 19,
// though it is the 31st byte. "\r", "\r\n" and U+2028 each end one line. An unclosed string or
// comment is reported where it opens, not where the text ends.
TEST(LenientJson, ErrorsSayWhere) {
  struct {
    std::string in;
    std::string message;
  } cases[] = {
      {"", "line 1, column 1: unexpected end of text, a value was expected"},
      {"  // only a comment", "line 1, column 20: unexpected end of text, a value was expected"},
      {"[1,,]", "line 1, column 4: unexpected ','"},
      {"[,]", "line 1, column 2: unexpected ','"},
      {"{,}", "line 1, column 2: expected a key instead of ','"},
      {"{a:1\n b:2}", "line 2, column 2: expected ',' or '}' instead of 'b'"},
      {"[1\r\n2]", "line 2, column 1: expected ',' or ']' instead of '2'"},
      {"[\r\r\n\u2028x]", "line 4, column 1: unexpected name 'x'"},
      {"{ключ: 'значение' x}", "line 1, column 19: expected ',' or '}' instead of 'x'"},
      {"[1", "line 1, column 3: expected ',' or ']' instead of end of text"},
      {"{\"a\" 1}", "line 1, column 6: expected ':' instead of '1'"},
      {"{1a: 2}", "line 1, column 2: expected a key instead of '1'"},
      {"{a-b: 2}", "line 1, column 3: expected ':' instead of '-'"},
      {"{\\u0020a: 1}", "line 1, column 2: escaped character is not allowed in a name"},
      {"'abc", "line 1, column 1: string not closed"},
      {"\"a\nb\"", "line 1, column 3: line break inside a string"},
      {"'\\1'", "line 1, column 2: octal escape in a string"},
      {"'\\01'", "line 1, column 2: octal escape in a string"},
      {"'\\x4'", "line 1, column 5: expected a hexadecimal digit instead of '''"},
      {"'\\u12'", "line 1, column 6: expected a hexadecimal digit instead of '''"},
      {"/* x", "line 1, column 1: comment not closed"},
      {"/ x", "line 1, column 1: unexpected '/'"},
      {"[1] x", "line 1, column 5: unexpected 'x' after the value"},
      {"{} ;;", "line 1, column 5: unexpected ';' after the value"},
      {"nul", "line 1, column 1: unexpected name 'nul'"},
      {"[undefined]", "line 1, column 2: unexpected name 'undefined'"},
      {"-Inf", "line 1, column 2: unexpected name 'Inf'"},
      {"08", "line 1, column 2: leading zero in a number"},
      {"-", "line 1, column 1: number without digits"},
      {"+.", "line 1, column 1: number without digits"},
      {"0x", "line 1, column 3: expected a hexadecimal digit instead of end of text"},
      {"1e", "line 1, column 3: expected a digit of the exponent instead of end of text"},
      {"1x", "line 1, column 2: unexpected 'x' after a number"},
      {"1.2.3", "line 1, column 4: unexpected '.' after the value"},
      {"[\x01]", "line 1, column 2: unexpected character U+0001"},
      {"\xFF", "line 1, column 1: unexpected byte that is not UTF-8"},
      {"['\xC3']", "line 1, column 3: byte that is not UTF-8"},
      {"'\xED\xA0\x80'", "line 1, column 2: byte that is not UTF-8"},
      {"@", "line 1, column 1: unexpected '@'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    try {
      parse_lenient_json(c.in);
      // Reached only when the parse returns. It does not stop the loop, so the remaining rows
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const LenientJsonError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(LenientJson, NestingLimit) {
  auto nested = [](size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
  };
  // The limit is inclusive: exactly kMaxDepth levels must be read.
  EXPECT_NO_THROW(parse_lenient_json(nested(kMaxDepth, '[', ']')));
  std::string objects;
  // Two turns would give "{a:{a:1}}" once closed. The innermost 1 adds no level.
  for (int i = 0; i < kMaxDepth; ++i) objects += "{a:";
  objects += "1" + std::string(kMaxDepth, '}');
  EXPECT_NO_THROW(parse_lenient_json(objects));

  // One level too many in arrays, then in objects; between them, a million unclosed brackets must
  // give the nesting error, not one about the end of text.
  for (const std::string& deep :
       {nested(kMaxDepth + 1, '[', ']'), std::string(1000000, '['), "{a:" + objects + "}"}) {
    try {
      parse_lenient_json(deep);
      ADD_FAILURE() << "accepted nesting of " << deep.size() / 2;
    } catch (const LenientJsonError& e) {
      // The number is written out here, so a change of kMaxDepth must be made in this text too.
      EXPECT_NE(std::string(e.what()).find("nesting deeper than 512 levels"), std::string::npos);
    }
  }
}

// The JSON5 project's parse cases: .json and .json5 are to be read, .js and .txt refused.
TEST(LenientJson, Json5Conformance) {
  const char* source = std::getenv("KRUGOVID_SOURCE_DIR");
  // Without the variable, the path is taken from the parent of the working directory.
  std::filesystem::path dir =
      std::filesystem::path(source ? source : "..") / "../shared/conformance/json5-tests";
  if (!std::filesystem::is_directory(dir)) {
    // CI always has the cases beside the clone: their absence there is a failure.
    if (std::getenv("CI")) FAIL() << "no " << dir;
    // Leaves the test, as FAIL does, so the iterator below is never built on a missing directory,
    // where it would throw.
    GTEST_SKIP() << "no " << dir;
  }

  int accepted = 0, refused = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() ||
        (ext != ".json" && ext != ".json5" && ext != ".js" && ext != ".txt")) {
      continue;
    }
    SCOPED_TRACE(entry.path().string());
    std::string text = read_file(entry.path());
    if (ext == ".json" || ext == ".json5") {
      try {
        json v = parse_lenient_json(text);
        // Plain JSON must read as a strict JSON reader reads it.
        if (ext == ".json") {
          // The strict reader stores non-negative integers as unsigned and this one as signed
          // where they fit; equality by value lets them agree.
          EXPECT_EQ(v, json::parse(text));
        }
        ++accepted;
      } catch (const LenientJsonError& e) {
        ADD_FAILURE() << "refused: " << e.what();
      }
    } else {
      EXPECT_THROW(parse_lenient_json(text), LenientJsonError);
      ++refused;
    }
  }
  // Exact totals keep an incomplete set of cases from passing unnoticed. Adding or removing cases
  // means changing these numbers.
  EXPECT_EQ(accepted, 82);
  EXPECT_EQ(refused, 31);
}

}  // namespace
}  // namespace krugovid
