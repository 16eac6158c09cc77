#include "pages/friends_reader.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>

#include "pages/lenient_json.h"
#include "pages/text.h"

namespace krugovid {
namespace {

using nlohmann::json;

// The block's opening, up to the first character of the value. Latin-1 mode reads the page
// byte for byte; the white space is spelt out since RE2's \s lacks the vertical tab.
const RE2& block_opening() {
  static const RE2 re = [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return RE2("<script>friendsInfo[\\t\\n\\x0B\\x0C\\r ]*=[\\t\\n\\x0B\\x0C\\r ]*", o);
  }();
  return re;
}
constexpr std::string_view kBlockEnd = "</script>";

// The block text: from after "=" and its white space up to the next "</script>"; none
// when the page has no such block.
std::optional<std::string_view> block_text(std::string_view page) {
  re2::StringPiece opening;
  if (!block_opening().Match(re2::StringPiece(page.data(), page.size()), 0, page.size(),
                             RE2::UNANCHORED, &opening, 1)) {
    return std::nullopt;
  }
  size_t start = opening.data() - page.data() + opening.size();
  // No later opening can have an end when this one has none, so one look settles it.
  size_t end = page.find(kBlockEnd, start);
  if (end == std::string_view::npos) return std::nullopt;
  return page.substr(start, end - start);
}

[[noreturn]] void wrong_shape(const std::string& what) {
  throw FriendListShapeError("friend list: " + what);
}

std::string id_of(const json& value, const std::string& where) {
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer() && value.get<int64_t>() >= 0) {
    return std::to_string(value.get<int64_t>());
  }
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) return text;
  }
  wrong_shape(where + " is neither a whole number nor a text of digits: " + value.dump());
}

const std::string& text_at(const json& names, const char* key, const std::string& where) {
  auto it = names.find(key);
  if (it == names.end()) wrong_shape(where + " has no \"" + key + "\"");
  if (!it->is_string()) wrong_shape(where + "." + key + " is not a text");
  return it->get_ref<const std::string&>();
}

// Makes a record of each entry as the lenient reader finishes it, so that the list never
// stands whole as a value tree. A shape failure waits until the text is read to its end:
// a text the reader cannot read fails as such, wherever the bad entry stands, and a later
// "list" replaces an earlier one with its failures.
class EntrySink : public ElementSink {
 public:
  void begin_array() override {
    people_ = FriendList();
    failure_.reset();
  }

  void element(size_t i, json&& entry) override {
    if (failure_) return;
    try {
      std::string where = "list[" + std::to_string(i) + "]";
      if (!entry.is_array() || entry.size() < 2) {
        wrong_shape(where + " is not an array of an id and names");
      }
      std::string id = id_of(entry[0], where + "[0]");
      if (!entry[1].is_object()) wrong_shape(where + "[1] is not an object");
      std::string name =
          text_at(entry[1], "f", where + "[1]") + " " + text_at(entry[1], "l", where + "[1]");
      // A later entry with the same id replaces the earlier one's name.
      people_.add(id, name);
    } catch (const FriendListShapeError& e) {
      failure_ = e;
    }
  }

  FriendList take() {
    if (failure_) throw *failure_;
    return std::move(people_);
  }

 private:
  FriendList people_;
  std::optional<FriendListShapeError> failure_;
};

// The site writes its lists in a plain form: {list: [[id, {f: 'А', l: 'Б', p: 'x.jpg'},
// {u: 0}], ...], total: 1}. Such a block is read straight from its cp1251 bytes, without a
// value tree or a decoded copy of the whole block. Whatever strays from that form (comments,
// escapes, a key given twice, leading zeros, quoted keys, a byte outside ASCII white space,
// 0x98...) goes to the lenient reader, so both ways give the same names, in the same order of
// insertion, and the same failures.
class PlainList {
 public:
  explicit PlainList(std::string_view block)
      : p_(block.data()), end_(block.data() + block.size()) {}

  std::optional<FriendList> read() {
    FriendList people;
    // The site's entries take about forty bytes each.
    people.reserve(static_cast<size_t>(end_ - p_) / 32);
    bool seen_list = false;
    const bool object = skip('{') && object_members([&](std::string_view key) {
                          if (key != "list") return plain_value(1);
                          if (seen_list) return false;  // a second list replaces the first
                          seen_list = true;
                          return skip('[') && members(']', [&] { return entry(people); });
                        });
    if (!object || !seen_list) return std::nullopt;
    space();
    if (p_ < end_ && *p_ == ';') {
      ++p_;
      space();
    }
    if (p_ != end_) return std::nullopt;
    return people;
  }

 private:
  // The members up to `close`, the opening bracket read already: each read by `member`, with
  // commas between them and a trailing comma allowed.
  template <typename Member>
  bool members(char close, Member member) {
    for (;;) {
      space();
      if (at(close)) return true;
      if (!member() || !next_or(close)) return false;
      if (p_[-1] == close) return true;
    }
  }

  // An object's members up to "}": a bare key, ":", and the value that `value(key)` reads.
  template <typename Value>
  bool object_members(Value value) {
    return members('}', [&] {
      std::string_view key;
      return name(key) && skip(':') && value(key);
    });
  }

  // One entry: [id, {f: ..., l: ...}, further elements read past].
  bool entry(FriendList& people) {
    std::string_view id;
    std::string_view full_name;
    int element = 0;
    const bool read = skip('[') && members(']', [&] {
                        switch (element++) {
                          case 0:
                            return number(id);
                          case 1:
                            return names(full_name);
                          default:
                            return plain_value(1);
                        }
                      });
    if (!read || element < 2) return false;
    // A later entry with the same id replaces the earlier one's name.
    people.add(id, full_name);
    return true;
  }

  // The entry's object: "f" and "l" once each, other keys read past.
  bool names(std::string_view& full_name) {
    std::optional<std::string_view> first, last;  // as the page has them; decoded at the end
    const bool read = skip('{') && object_members([&](std::string_view key) {
                        if (key != "f" && key != "l") return plain_value(2);
                        std::optional<std::string_view>& text_of = key == "f" ? first : last;
                        if (text_of) return false;
                        std::string_view bytes;
                        if (!text(bytes)) return false;
                        text_of = bytes;
                        return true;
                      });
    if (!read || !first || !last) return false;
    // Room for any decoding; the storage only grows, so it needs no clearing.
    const size_t room = 3 * (first->size() + last->size()) + 1;
    if (name_.size() < room) name_.resize(std::max(room, 2 * name_.size()));
    char* end = write_cp1251_as_utf8(*first, name_.data());
    *end++ = ' ';
    end = write_cp1251_as_utf8(*last, end);
    full_name = std::string_view(name_.data(), static_cast<size_t>(end - name_.data()));
    return true;
  }

  // A value that only needs to be valid: a text, a whole number, or an object or array of
  // such values, at most `depth` levels deep.
  bool plain_value(int depth) {
    space();
    if (p_ == end_) return false;
    std::string_view unused;
    const char c = *p_;
    if (c == '\'' || c == '"') return text(unused);
    if (c >= '0' && c <= '9') return number(unused);
    if (depth == 0 || (c != '{' && c != '[')) return false;
    ++p_;
    if (c == '{') return object_members([&](std::string_view) { return plain_value(depth - 1); });
    return members(']', [&] { return plain_value(depth - 1); });
  }

  // After a member: "," (a trailing one is allowed) or the closing bracket.
  bool next_or(char close) {
    space();
    if (p_ == end_) return false;
    const char c = *p_++;
    return c == ',' || c == close;
  }
  bool at(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // A bare key of ASCII letters, digits and "_"; the words JSON gives a meaning stray.
  bool name(std::string_view& key) {
    const char* start = p_;
    while (p_ < end_ && ((*p_ >= 'a' && *p_ <= 'z') || (*p_ >= 'A' && *p_ <= 'Z') || *p_ == '_' ||
                         (p_ > start && *p_ >= '0' && *p_ <= '9'))) {
      ++p_;
    }
    key = std::string_view(start, static_cast<size_t>(p_ - start));
    return !key.empty() && key != "true" && key != "false" && key != "null";
  }
  static bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  void space() {
    while (p_ < end_ && is_space(*p_)) ++p_;
  }
  bool skip(char c) {
    space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // A whole number without sign or leading zero, short enough to stay exact.
  bool number(std::string_view& digits) {
    space();
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const size_t n = static_cast<size_t>(p_ - start);
    if (n == 0 || n > 18 || (n > 1 && *start == '0')) return false;
    digits = std::string_view(start, n);
    return true;
  }
  // A quoted text without escapes or control characters; `bytes` is its inside.
  bool text(std::string_view& bytes) {
    space();
    if (p_ == end_ || (*p_ != '\'' && *p_ != '"')) return false;
    const char quote = *p_++;
    const char* start = p_;
    for (; p_ < end_ && *p_ != quote; ++p_) {
      const auto b = static_cast<unsigned char>(*p_);
      if (b < 0x20 || b == '\\' || b == 0x98) return false;
    }
    if (p_ == end_) return false;
    bytes = std::string_view(start, static_cast<size_t>(p_ - start));
    ++p_;
    return true;
  }

  const char* p_;
  const char* end_;
  std::string name_;  // where the entry's name is decoded, kept from entry to entry
};

}  // namespace

bool has_friend_list(std::string_view page) { return block_text(page).has_value(); }

FriendList parse_friends_page(std::string_view page) {
  const std::optional<std::string_view> found = block_text(page);
  if (!found || found->empty()) return {};
  const std::string_view block = *found;
  if (auto plain = PlainList(block).read()) return std::move(*plain);

  EntrySink entries;
  json value = parse_lenient_json(cp1251_to_utf8(block), "list", entries);
  if (!value.is_object()) wrong_shape("the value is not an object");
  auto list = value.find("list");
  if (list == value.end()) wrong_shape("the value has no \"list\"");
  if (!list->is_array()) wrong_shape("\"list\" is not an array");
  return entries.take();
}

}  // namespace krugovid
