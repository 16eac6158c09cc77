#include "report/script_escape.h"

#include <cmath>
#include <string>
#include <vector>

namespace krugovid {

std::string script_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view rest = text.substr(i);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '<':
        // "</" would end the script element, "<!--" would switch the parser's script state.
        if (rest.starts_with("</")) {
          out += "<\\/";
          ++i;
        } else if (rest.starts_with("<!--")) {
          out += "<\\!--";
          i += 3;
        } else {
          out += c;
        }
        break;
      default:
        // U+2028 and U+2029 end a line inside older script string literals.
        if (rest.starts_with("\xE2\x80\xA8")) {
          out += "\\u2028";
          i += 2;
        } else if (rest.starts_with("\xE2\x80\xA9")) {
          out += "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string whole_decimal(double value) {
  // The layout keeps coordinates far inside this range; the guard only keeps the cast defined.
  if (!(std::fabs(value) < 1e15)) value = 0;
  return std::to_string(static_cast<long long>(value));
}

namespace {

// "['a','b']" with each id as `shown` gives it, or "[]".
template <typename Ids, typename Shown>
std::string id_list(const Ids& ids, Shown shown) {
  std::string list;
  for (const auto& id : ids) {
    list += list.empty() ? "['" : "','";
    list += script_escape(shown(id));
  }
  list += list.empty() ? "[]" : "']";
  return list;
}

std::string person_entry(std::string_view name, std::string_view id, const PersonData& seat,
                         const std::string& list) {
  return "new Person('" + script_escape(name) + "', '" + script_escape(id) + "', " +
         whole_decimal(seat.x) + ", " + whole_decimal(seat.y) + ", " + (seat.tr ? "1" : "0") +
         ", " + list + ")\n";
}

}  // namespace

std::string jscript_repr(const PersonData& person) {
  return person_entry(person.name, person.idnum, person,
                      id_list(person.friends, [](const PersonEntry* entry) -> const std::string& {
                        return entry->first;
                      }));
}

std::string jscript_repr(const PersonData& person, const Pseudonyms& names, const std::string& id) {
  // The mutual friends in the pseudonyms' order: the friend list's would give the real one away.
  std::vector<std::string> mutual;
  mutual.reserve(person.friends.size());
  for (const PersonEntry* entry : person.friends) mutual.push_back(entry->first);
  names.arrange(mutual);
  return person_entry(names.name(id, person.name), names.id(id), names.seat(id, person),
                      id_list(mutual, [&names](const std::string& m) { return names.id(m); }));
}

}  // namespace krugovid
