#include "report/script_escape.h"

#include <cmath>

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

template <typename ShownId>
std::string person_entry(const PersonData& person, std::string_view name, std::string_view id,
                         ShownId shown_id) {
  std::string list;
  for (const PersonEntry* mutual : person.friends) {
    list += list.empty() ? "['" : "','";
    list += script_escape(shown_id(mutual->first));
  }
  list += list.empty() ? "[]" : "']";
  return "new Person('" + script_escape(name) + "', '" + script_escape(id) + "', " +
         whole_decimal(person.x) + ", " + whole_decimal(person.y) + ", " + (person.tr ? "1" : "0") +
         ", " + list + ")\n";
}

}  // namespace

std::string jscript_repr(const PersonData& person) {
  return person_entry(person, person.name, person.idnum,
                      [](const std::string& id) -> const std::string& { return id; });
}

std::string jscript_repr(const PersonData& person, const Pseudonyms& names, const std::string& id) {
  return person_entry(person, names.name(id, person.name), names.id(id),
                      [&names](const std::string& mutual) { return names.id(mutual); });
}

}  // namespace krugovid
