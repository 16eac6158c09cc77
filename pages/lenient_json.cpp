/*
 * Turns relaxed JSON text, with comments, single-quoted strings, unquoted keys, trailing commas
 * and hexadecimal numbers allowed, into nlohmann::json values. A Reader moves one byte position
 * through the text: read_value drives the loop, and the methods for keys, strings, names and
 * numbers each start at that position and leave it just past what they took. A fault ends the
 * whole reading with a LenientJsonError that gives line and column. When a sink is given, the
 * elements of one array go to it as they are completed, so it may already hold some of them when a
 * later fault throws.
 */
#include "pages/lenient_json.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace krugovid {
namespace {

using nlohmann::json;

// Lies above 0x10FFFF, the last code point, so it can't be mistaken for a decoded character.
constexpr char32_t kBadUtf8 = 0xFFFFFFFF;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digit's value from 0 to 15, or -1, which the callers use to find the end of the digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes a code point up to 0x10FFFF that is not a surrogate; callers reject or replace surrogates
// first, since this would encode them as invalid UTF-8. For example U+00E9 is below 0x800 and
// becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

bool is_white_space(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0xA0:
    // The byte order mark and the two line separators below are not in the Unicode space category,
    // so the test under default would miss them. Listing the mark here also lets a text begin with
    // one.
    case 0xFEFF:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return c >= 0x80 && u_charType(c) == U_SPACE_SEPARATOR;
  }
}

bool is_identifier_start(char32_t c) {
  if (c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // ASCII is settled by now, so the Unicode tables are asked only about the rarer characters.
  if (c < 0x80) return false;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_LETTER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_identifier_part(char32_t c) {
  if (is_identifier_start(c) || (c >= '0' && c <= '9')) return true;
  // The zero-width non-joiner and joiner are format characters, which the categories below don't
  // cover. They may stand inside a name but not begin it.
  if (c == 0x200C || c == 0x200D) return true;
  if (c < 0x80) return false;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

// Reads one value without recursion: open arrays and objects wait on an explicit stack, so
// deep nesting costs heap, never stack, and every byte is looked at a bounded number of times.
class Reader {
 public:
  // The text is viewed, not copied, so it must outlive the Reader. Without a sink no array is
  // streamed.
  explicit Reader(std::string_view text) : s_(text) {}
  Reader(std::string_view text, std::string_view key, ElementSink& sink)
      : s_(text), streamed_key_(key), sink_(&sink) {}

  // Good for one call per Reader, because the position is not set back. Only one ';' is accepted
  // after the value, so "1;" reads as 1 while "1;;" and "1 2" fail.
  json read() {
    skip_space();
    json value = read_value();
    skip_space();
    // A script may close the statement that holds the value.
    if (pos_ < s_.size() && s_[pos_] == ';') {
      ++pos_;
      skip_space();
    }
    if (pos_ < s_.size()) fail("unexpected " + describe_here() + " after the value");
    return value;
  }

 private:
  // One level of nesting that is still being filled. For an array the key stays empty.
  struct Open {
    json value;       // an array or an object
    std::string key;  // for an object: the key whose value comes next
  };

  // --- positions and failures ---

  [[noreturn]] void fail(const std::string& what) const { fail_at(pos_, what); }

  // Finds line and column by walking from the start of the text, a cost paid only on failure.
  // Columns count code points, not bytes. A '\r' before '\n' is not a break by itself, so the pair
  // counts as one line, and U+2028 and U+2029 (E2 80 A8 and E2 80 A9) break lines too. Stray
  // continuation bytes advance by one, so the walk gets through malformed text as well.
  [[noreturn]] void fail_at(size_t at, const std::string& what) const {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at && i < s_.size();) {
      unsigned char c = s_[i];
      size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
      bool breaks = c == '\n' || (c == '\r' && !(i + 1 < s_.size() && s_[i + 1] == '\n')) ||
                    (len == 3 && s_.substr(i, 2) == "\xE2\x80" && i + 2 < s_.size() &&
                     (s_[i + 2] == '\xA8' || s_[i + 2] == '\xA9'));
      i += (c >= 0x80 && c < 0xC0) ? 1 : len;
      if (breaks) {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw LenientJsonError("line " + std::to_string(line) + ", column " + std::to_string(column) +
                           ": " + what);
  }

  std::string describe_here() const {
    if (pos_ >= s_.size()) return "end of text";
    size_t len = 0;
    char32_t c = peek_code_point(len);
    if (c == kBadUtf8) return "byte that is not UTF-8";
    // Control characters are named by number because they would be invisible or break the line in
    // the message.
    if (c < 0x20 || c == 0x7F) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
      return std::string("character ") + buf;
    }
    return "'" + std::string(s_.substr(pos_, len)) + "'";
  }

  // --- characters ---

  // The code point at pos_ and its length in bytes; kBadUtf8 for bytes that are not UTF-8.
  char32_t peek_code_point(size_t& len) const {
    // Needs pos_ to be inside the text; callers check that first. Bytes are read as unsigned so
    // that the comparisons and shifts don't see negative values.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s_[i]); };
    unsigned char lead = byte(pos_);
    if (lead < 0x80) {
      len = 1;
      return lead;
    }
    len = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos_ + len > s_.size()) return kBadUtf8;
    // The mask drops the length bits of the lead byte: 0x7F >> 3 is 0x0F for three bytes. E2 80 A8
    // gives 2, then 0x80, then 0x2028.
    char32_t cp = lead & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
      if ((byte(pos_ + i) & 0xC0) != 0x80) return kBadUtf8;
      cp = (cp << 6) | (byte(pos_ + i) & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
    // 0x80, so this overlong form is refused along with surrogates and values past 0x10FFFF.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kBadUtf8;
    return cp;
  }

  char32_t take_code_point() {
    size_t len = 0;
    char32_t c = peek_code_point(len);
    if (c == kBadUtf8) fail("byte that is not UTF-8");
    pos_ += len;
    return c;
  }

  // Skips white space and comments.
  void skip_space() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
        ++pos_;
      } else if (c == '/') {
        skip_comment();
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        size_t len = 0;
        char32_t cp = peek_code_point(len);
        // Leaves bad bytes and ordinary characters in place, so the caller meets them and reports
        // what it expected there.
        if (cp == kBadUtf8 || !is_white_space(cp)) return;
        pos_ += len;
      } else {
        return;
      }
    }
  }

  void skip_comment() {
    size_t start = pos_;
    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
      pos_ += 2;
      while (pos_ < s_.size()) {
        size_t len = 0;
        char32_t c = peek_code_point(len);
        if (c == kBadUtf8) fail("byte that is not UTF-8");
        // Stops before the line terminator, which skip_space then takes as white space. The end of
        // the text closes such a comment too.
        if (is_line_terminator(c)) return;
        pos_ += len;
      }
    } else if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
      size_t end = s_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) fail_at(start, "comment not closed");
      pos_ += 2;
      while (pos_ < end) take_code_point();
      pos_ = end + 2;
    } else {
      fail("unexpected '/'");
    }
  }

  // --- values ---

  json read_value() {
    std::vector<Open> open;
    for (;;) {
      // A value starts here.
      json value;
      if (pos_ >= s_.size()) fail("unexpected end of text, a value was expected");
      char c = s_[pos_];
      if (c == '[' || c == '{') {
        // Checked before the push, so at most kMaxDepth arrays and objects are open at once.
        if (open.size() >= static_cast<size_t>(kMaxDepth)) {
          fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        ++pos_;
        // Only the outermost value is open here, so this array is about to become the second
        // level. The sink hears of it before any element, and also when it turns out empty. If the
        // key occurs twice, begin_array() is called again and the index restarts at 0.
        if (c == '[' && open.size() == 1 && under_streamed_key(open)) {
          sink_->begin_array();
          streamed_index_ = 0;
        }
        open.push_back({c == '[' ? json::array() : json::object(), {}});
        skip_space();
        char close = c == '[' ? ']' : '}';
        // An empty array or object is complete at once and goes on to the closing loop. Otherwise
        // the outer loop runs again for its first value, after the key in the case of an object.
        if (pos_ < s_.size() && s_[pos_] == close) {
          ++pos_;
          value = std::move(open.back().value);
          open.pop_back();
        } else {
          if (c == '{') read_key(open.back().key);
          continue;
        }
      } else {
        value = read_scalar();
      }

      // A value is complete: hand it to the innermost open array or object, and close
      // every one that ends here.
      for (;;) {
        // With nothing left open, the value just completed is the whole result.
        if (open.empty()) return value;
        Open& top = open.back();
        bool is_array = top.value.is_array();
        if (is_array) {
          // Two levels open means the value is a direct element of the streamed array; deeper
          // values are built in place as usual. Streamed elements are not stored, so the array in
          // the result stays empty.
          if (open.size() == 2 && under_streamed_key(open)) {
            sink_->element(streamed_index_++, std::move(value));
          } else {
            top.value.push_back(std::move(value));
          }
        } else {
          top.value[top.key] = std::move(value);  // a later duplicate key wins
        }
        char close = is_array ? ']' : '}';
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          skip_space();
          // "[1,]" ends here with one element. "[,]" and "[1,,2]" fail, since a comma is not the
          // start of a value.
          if (pos_ < s_.size() && s_[pos_] == close) {  // a trailing comma
            ++pos_;
          } else {
            // The finished value has been stored under the old key by now, so the key can be
            // overwritten for the next member.
            if (!is_array) read_key(top.key);
            break;
          }
        } else if (pos_ < s_.size() && s_[pos_] == close) {
          ++pos_;
        } else {
          fail(std::string("expected ',' or '") + close + "' instead of " + describe_here());
        }
        // The closed array or object becomes the value for the level around it, and the loop goes
        // round again. It must be moved out before the pop, which destroys what top refers to.
        value = std::move(top.value);
        open.pop_back();
      }
    }
  }

  // Whether the outermost open value is an object whose current key is the streamed one:
  // then an array at the second level is the streamed array.
  bool under_streamed_key(const std::vector<Open>& open) const {
    // Needs at least one open value; both callers test the size first. The outermost key doesn't
    // change while its value is being read, so the answer holds for the whole array.
    return sink_ != nullptr && open[0].value.is_object() && open[0].key == streamed_key_;
  }

  // Reads an object key and its ':' and the white space up to the value.
  void read_key(std::string& key) {
    if (pos_ >= s_.size()) fail("unexpected end of text, a key was expected");
    char c = s_[pos_];
    if (c == '"' || c == '\'') {
      key = read_string();
    } else {
      // read_identifier appends, so the previous key must be cleared first.
      key.clear();
      if (!read_identifier(key)) fail("expected a key instead of " + describe_here());
    }
    skip_space();
    if (pos_ >= s_.size() || s_[pos_] != ':') {
      fail("expected ':' instead of " + describe_here());
    }
    ++pos_;
    skip_space();
  }

  // An identifier name with its \u escapes resolved; false when none starts here.
  bool read_identifier(std::string& out) {
    // On a false result nothing was appended and the position is where it began, so the caller can
    // describe the character found there. Once a character is accepted, one that doesn't fit, or a
    // bad byte, just ends the name.
    bool first = true;
    while (pos_ < s_.size()) {
      size_t start = pos_;
      char32_t c;
      if (s_[pos_] == '\\') {
        if (pos_ + 1 >= s_.size() || s_[pos_ + 1] != 'u') fail("bad escape in a name");
        pos_ += 2;
        c = read_hex_digits(4);
      } else {
        size_t len = 0;
        c = peek_code_point(len);
        if (c == kBadUtf8) {
          if (first) return false;
          break;
        }
        pos_ += len;
      }
      if (first ? !is_identifier_start(c) : !is_identifier_part(c)) {
        // An escape can't simply end the name as a plain character would: a name holding a
        // forbidden escaped character is an error, reported at its backslash.
        if (s_[start] == '\\') fail_at(start, "escaped character is not allowed in a name");
        pos_ = start;
        if (first) return false;
        break;
      }
      append_utf8(out, c);
      first = false;
    }
    return !first;
  }

  // Takes exactly this many digits; with the counts used here, 2 and 4, the value stays below
  // 0x10000.
  char32_t read_hex_digits(int count) {
    char32_t value = 0;
    for (int i = 0; i < count; ++i) {
      int d = pos_ < s_.size() ? hex_value(s_[pos_]) : -1;
      if (d < 0) fail("expected a hexadecimal digit instead of " + describe_here());
      value = value * 16 + d;
      ++pos_;
    }
    return value;
  }

  json read_scalar() {
    char c = s_[pos_];
    if (c == '"' || c == '\'') return read_string();
    // The sign and the point are tested here because a number may be written "+1" or ".5".
    // Infinity and NaN without a sign come through the names below.
    if (is_digit(c) || c == '.' || c == '+' || c == '-') return read_number();
    size_t start = pos_;
    std::string word;
    if (!read_identifier(word)) fail("unexpected " + describe_here());
    if (word == "null") return nullptr;
    if (word == "true") return true;
    if (word == "false") return false;
    if (word == "Infinity") return std::numeric_limits<double>::infinity();
    if (word == "NaN") return std::numeric_limits<double>::quiet_NaN();
    fail_at(start, "unexpected name '" + word + "'");
  }

  std::string read_string() {
    // Kept so that a string that never ends is reported at its opening quote, not at the end of
    // the text.
    size_t start = pos_;
    char quote = s_[pos_++];
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail_at(start, "string not closed");
      char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        return out;
      }
      if (c == '\n' || c == '\r') fail("line break inside a string");
      if (c != '\\') {
        // take_code_point checks the bytes, and then the same bytes are copied, so plain text
        // needs no encoding again.
        size_t from = pos_;
        take_code_point();
        out.append(s_.substr(from, pos_ - from));
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) fail_at(start, "string not closed");
      size_t escape_at = pos_ - 1;
      char e = s_[pos_];
      switch (e) {
        case 'b':
          out += '\b';
          ++pos_;
          break;
        case 'f':
          out += '\f';
          ++pos_;
          break;
        case 'n':
          out += '\n';
          ++pos_;
          break;
        case 'r':
          out += '\r';
          ++pos_;
          break;
        case 't':
          out += '\t';
          ++pos_;
          break;
        case 'v':
          out += '\v';
          ++pos_;
          break;
        case '\n':
          ++pos_;
          break;  // line continuations
        case '\r':
          ++pos_;
          // A backslash before "\r\n" continues the line over both characters; otherwise the '\n'
          // left over would fail as a line break inside the string.
          if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
          break;
        case '0':
          // "\0" is a zero character only when no digit follows, so "\01" is refused.
          ++pos_;
          if (pos_ < s_.size() && is_digit(s_[pos_]))
            fail_at(escape_at, "octal escape in a string");
          out += '\0';
          break;
        case 'x':
          ++pos_;
          // The two digits are a code point, not a raw byte: "\xE9" adds the two bytes C3 A9.
          append_utf8(out, read_hex_digits(2));
          break;
        case 'u': {
          ++pos_;
          char32_t unit = read_hex_digits(4);
          if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            size_t back = pos_;
            pos_ += 2;
            char32_t low = read_hex_digits(4);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = back;
            }
          }
          // A lone surrogate has no UTF-8 form.
          if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
          append_utf8(out, unit);
          break;
        }
        // Any other character stands for itself, which covers quotes, the backslash and '/'. An
        // escaped U+2028 or U+2029 adds nothing, as it continues the line.
        default: {
          if (is_digit(e)) fail_at(escape_at, "octal escape in a string");
          size_t from = pos_;
          char32_t cp = take_code_point();
          if (cp != 0x2028 && cp != 0x2029) out.append(s_.substr(from, pos_ - from));
        }
      }
    }
  }

  json read_number() {
    size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '+' || s_[pos_] == '-') {
      negative = s_[pos_] == '-';
      ++pos_;
    }
    size_t body = pos_;
    json value;
    // Reached only after a sign, because read_scalar sends an unsigned name elsewhere. The whole
    // name is consumed, so the check after a number is not needed.
    if (pos_ < s_.size() && (s_[pos_] == 'I' || s_[pos_] == 'N')) {
      std::string word;
      read_identifier(word);
      if (word == "Infinity") {
        value = negative ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
      } else if (word == "NaN") {
        value = std::numeric_limits<double>::quiet_NaN();
      } else {
        fail_at(body, "unexpected name '" + word + "'");
      }
      return value;
    }
    if (s_.substr(pos_, 2) == "0x" || s_.substr(pos_, 2) == "0X") {
      pos_ += 2;
      value = read_hex_number(negative);
    } else {
      value = read_decimal(start, body, negative);
    }
    // A number must not run straight into a name, so "12px" fails here instead of being read as 12
    // with something after it.
    if (pos_ < s_.size()) {
      size_t len = 0;
      char32_t next = peek_code_point(len);
      if (next == '\\' || (next != kBadUtf8 && is_identifier_part(next))) {
        fail("unexpected " + describe_here() + " after a number");
      }
    }
    return value;
  }

  json read_hex_number(bool negative) {
    size_t digits_at = pos_;
    uint64_t whole = 0;
    double approx = 0;
    bool overflow = false;
    for (int d; pos_ < s_.size() && (d = hex_value(s_[pos_])) >= 0; ++pos_) {
      // Tested before the shift: above 2^60 - 1 the top four bits are in use and would be lost.
      // Leading zeros don't count towards this. From then on whole is meaningless and approx
      // carries the value.
      if (whole > (std::numeric_limits<uint64_t>::max() >> 4)) overflow = true;
      whole = (whole << 4) | static_cast<uint64_t>(d);
      approx = approx * 16 + d;
    }
    if (pos_ == digits_at) fail("expected a hexadecimal digit instead of " + describe_here());
    return make_integer(whole, approx, overflow, negative);
  }

  // Picks the narrowest exact form: signed if it fits, unsigned for positive values from 2^63 up,
  // and the double otherwise. approx matters only on overflow or for a negative value beyond
  // -2^63.
  static json make_integer(uint64_t whole, double approx, bool overflow, bool negative) {
    constexpr uint64_t kMaxSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (overflow) return negative ? -approx : approx;
    if (!negative) {
      if (whole <= kMaxSigned) return static_cast<int64_t>(whole);
      return whole;
    }
    if (whole <= kMaxSigned) return -static_cast<int64_t>(whole);
    // 2^63 doesn't fit a signed integer before negation, so the lowest value is given directly.
    if (whole == kMaxSigned + 1) return std::numeric_limits<int64_t>::min();
    return -approx;
  }

  json read_decimal(size_t start, size_t body, bool negative) {
    size_t int_digits = 0;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
      int_digits = 1;
      if (pos_ < s_.size() && is_digit(s_[pos_])) fail("leading zero in a number");
    } else {
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_, ++int_digits;
    }
    size_t frac_digits = 0;
    bool has_point = pos_ < s_.size() && s_[pos_] == '.';
    if (has_point) {
      ++pos_;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_, ++frac_digits;
    }
    // The integer or the fraction may be missing, as in ".5" and "5.", but not both.
    if (int_digits == 0 && frac_digits == 0) fail_at(start, "number without digits");
    bool has_exponent = pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E');
    if (has_exponent) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      size_t exp_at = pos_;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
      if (pos_ == exp_at) fail("expected a digit of the exponent instead of " + describe_here());
    }
    // Begins after the sign, since from_chars takes no '+'; the sign is applied at the end.
    std::string_view digits = s_.substr(body, pos_ - body);
    if (!has_point && !has_exponent) {
      // Whole numbers stay whole while 64 bits hold them.
      uint64_t whole = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
      (void)end;
      constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
      // A whole number that is too large falls through to the double: 18446744073709551616 is one
      // past the unsigned range. Passing 0 as approx is fine because this test lets through only
      // values that make_integer keeps exact.
      if (ec == std::errc() && (!negative || whole <= kMinMagnitude)) {
        return make_integer(whole, 0, false, negative);
      }
    }
    double d = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    (void)end;
    // from_chars leaves d unchanged for both too large and too small, so the text itself has to
    // tell which it was.
    if (ec == std::errc::result_out_of_range) {
      d = magnitude_is_small(digits) ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -d : d;
  }

  // For a decimal out of the range of a double: true when it is too small, not too large.
  static bool magnitude_is_small(std::string_view digits) {
    // Places are counted over digits alone, without the point. In "0.001e-400" int_len is 1 and
    // first_nonzero is 3, so the result is 1 - 3 - 1 - 400 = -403, too small. "1e400" gives 1 - 0
    // - 1 + 400 = 400, too large.
    long exponent = 0, first_nonzero = -1, int_len = 0, index = 0;
    size_t i = 0;
    for (; i < digits.size() && digits[i] != 'e' && digits[i] != 'E'; ++i) {
      if (digits[i] == '.') {
        int_len = index;
        continue;
      }
      if (digits[i] != '0' && first_nonzero < 0) first_nonzero = index;
      ++index;
    }
    if (digits.find('.') == std::string_view::npos) int_len = index;
    if (first_nonzero < 0) return true;
    if (i < digits.size()) {
      bool neg = digits[i + 1] == '-';
      for (size_t j = i + 1; j < digits.size(); ++j) {
        // The exponent stops growing once it reaches a million, so a long run of digits can't
        // overflow it.
        if (is_digit(digits[j]) && exponent < 1000000) exponent = exponent * 10 + (digits[j] - '0');
      }
      if (neg) exponent = -exponent;
    }
    return int_len - first_nonzero - 1 + exponent < 0;
  }

  std::string_view s_;
  // A byte offset that never passes the end of the text, which the substr calls rely on: they
  // throw for a start beyond it.
  size_t pos_ = 0;
  std::string_view streamed_key_;
  // Not owned; null when nothing is streamed.
  ElementSink* sink_ = nullptr;
  size_t streamed_index_ = 0;
};

}  // namespace

nlohmann::json parse_lenient_json(std::string_view text) { return Reader(text).read(); }

// The key matters only in an outermost object, and only when its value is an array; any other
// value under it is kept in the result as usual. The text, the key and the sink need to live just
// for this call.
nlohmann::json parse_lenient_json(std::string_view text, std::string_view key, ElementSink& sink) {
  return Reader(text, key, sink).read();
}

}  // namespace krugovid
