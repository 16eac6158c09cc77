/*
 * Reads the friends out of a friend list page in plain steps: cut out the script block, convert it
 * to UTF-8, parse it as lenient JSON, then check each entry's shape while collecting ids and
 * names. A page without the block gives an empty list, while a block of the wrong shape throws
 * FriendListShapeError naming the place, such as "list[3][1]".
 */
#include "testing/friends_reference.h"

#include <re2/re2.h>

#include <algorithm>

#include "pages/friends_reader.h"
#include "pages/lenient_json.h"
#include "pages/text.h"

namespace krugovid::testing {
namespace {

using nlohmann::json;

std::string_view block_text(std::string_view page) {
  static const RE2 opening = [] {
    RE2::Options o;
    // The page is still cp1251 here, and its Cyrillic bytes are not valid UTF-8; Latin-1 makes RE2
    // match byte by byte. The blanks are spelled out because RE2's \s leaves out \x0B.
    o.set_encoding(RE2::Options::EncodingLatin1);
    return RE2("<script>friendsInfo[\\t\\n\\x0B\\x0C\\r ]*=[\\t\\n\\x0B\\x0C\\r ]*", o);
  }();
  re2::StringPiece found;
  if (!opening.Match(re2::StringPiece(page.data(), page.size()), 0, page.size(), RE2::UNANCHORED,
                     &found, 1)) {
    return {};
  }
  // The match points into the page itself, so the pointer difference is its offset, and adding its
  // length gives the first byte of the value.
  size_t start = found.data() - page.data() + found.size();
  size_t end = page.find("</script>", start);
  if (end == std::string_view::npos) return {};
  return page.substr(start, end - start);
}

[[noreturn]] void wrong_shape(const std::string& what) {
  throw FriendListShapeError("friend list: " + what);
}

// The number 101 and the text "101" give the same id. A text is kept as written, so "0101" stays a
// different id; negative numbers, fractions and the empty text are refused.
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

}  // namespace

std::vector<std::pair<std::string, std::string>> reference_friends(std::string_view page) {
  std::vector<std::pair<std::string, std::string>> people;
  std::string_view block = block_text(page);
  if (block.empty()) return people;
  // The block is cut out before the conversion, so only its bytes are converted; the tags searched
  // for are ASCII and read the same in cp1251.
  json value = parse_lenient_json(cp1251_to_utf8(block));
  if (!value.is_object()) wrong_shape("the value is not an object");
  auto list = value.find("list");
  if (list == value.end()) wrong_shape("the value has no \"list\"");
  if (!list->is_array()) wrong_shape("\"list\" is not an array");
  for (size_t i = 0; i < list->size(); ++i) {
    const json& entry = (*list)[i];
    std::string where = "list[" + std::to_string(i) + "]";
    if (!entry.is_array() || entry.size() < 2) {
      wrong_shape(where + " is not an array of an id and names");
    }
    std::string id = id_of(entry[0], where + "[0]");
    if (!entry[1].is_object()) wrong_shape(where + "[1] is not an object");
    std::string name =
        text_at(entry[1], "f", where + "[1]") + " " + text_at(entry[1], "l", where + "[1]");
    // An id listed before keeps its place and takes the later name.
    const auto listed = std::find_if(people.begin(), people.end(),
                                     [&id](const auto& person) { return person.first == id; });
    // Entries 7 "A B", 8 "C D", 7 "E F" give 7 "E F" and then 8 "C D".
    if (listed != people.end())
      listed->second = std::move(name);
    else
      people.emplace_back(std::move(id), std::move(name));
  }
  return people;
}

}  // namespace krugovid::testing
