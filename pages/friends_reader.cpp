#include "pages/friends_reader.h"

#include <re2/re2.h>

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

// The block text: from after "=" and its white space up to the next "</script>"; empty
// when the page has no such block.
std::string_view block_text(std::string_view page) {
  re2::StringPiece opening;
  if (!block_opening().Match(re2::StringPiece(page.data(), page.size()), 0, page.size(),
                             RE2::UNANCHORED, &opening, 1)) {
    return {};
  }
  size_t start = opening.data() - page.data() + opening.size();
  // No later opening can have an end when this one has none, so one look settles it.
  size_t end = page.find(kBlockEnd, start);
  if (end == std::string_view::npos) return {};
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
    people_.clear();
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
      // A later entry with the same id replaces the earlier one.
      people_[std::move(id)] = std::move(name);
    } catch (const FriendListShapeError& e) {
      failure_ = e;
    }
  }

  FriendNames take() {
    if (failure_) throw *failure_;
    return std::move(people_);
  }

 private:
  FriendNames people_;
  std::optional<FriendListShapeError> failure_;
};

// The site writes its lists in one plain form: {list: [[id, {f: 'А', l: 'Б'}], ...]}. Such a
// block is read straight from its cp1251 bytes, without a value tree or a decoded copy of the
// whole block. Whatever strays from that form (comments, escapes, other keys, leading zeros,
// a byte outside ASCII white space, 0x98...) goes to the lenient reader, so both ways give
// the same names, in the same order of insertion, and the same failures.
class PlainList {
 public:
  explicit PlainList(std::string_view block)
      : p_(block.data()), end_(block.data() + block.size()) {}

  std::optional<FriendNames> read() {
    FriendNames people;
    if (!(skip('{') && word("list") && skip(':') && skip('['))) return std::nullopt;
    space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        std::string_view id;
        std::string name;
        if (!(skip('[') && number(id) && skip(',') && skip('{') && word("f") && skip(':') &&
              text(name))) {
          return std::nullopt;
        }
        name += ' ';
        if (!(skip(',') && word("l") && skip(':') && text(name) && skip('}') && skip(']'))) {
          return std::nullopt;
        }
        // A later entry with the same id replaces the earlier one.
        people[std::string(id)] = std::move(name);
        space();
        if (p_ == end_) return std::nullopt;
        const char next = *p_++;
        if (next == ']') break;
        if (next != ',') return std::nullopt;
      }
    }
    if (!skip('}')) return std::nullopt;
    space();
    if (p_ < end_ && *p_ == ';') {
      ++p_;
      space();
    }
    if (p_ != end_) return std::nullopt;
    return people;
  }

 private:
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
  // A bare key; the ":" that must follow it ends it.
  bool word(std::string_view w) {
    space();
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) {
      return false;
    }
    p_ += w.size();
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
  // A quoted text without escapes or control characters, appended decoded.
  bool text(std::string& out) {
    space();
    if (p_ == end_ || (*p_ != '\'' && *p_ != '"')) return false;
    const char quote = *p_++;
    const char* start = p_;
    for (; p_ < end_ && *p_ != quote; ++p_) {
      const auto b = static_cast<unsigned char>(*p_);
      if (b < 0x20 || b == '\\' || b == 0x98) return false;
    }
    if (p_ == end_) return false;
    append_cp1251_as_utf8(out, std::string_view(start, static_cast<size_t>(p_ - start)));
    ++p_;
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

FriendNames parse_friends_page(std::string_view page) {
  std::string_view block = block_text(page);
  if (block.empty()) return {};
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
