// Escaping for a single-quoted script literal: whatever the text, the literal cannot end
// the script element or the string, and reading the literal back gives the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/script_escape.h"

namespace {

// Reads a single-quoted literal's body the way a script engine does, for the escapes that
// script_escape writes; nullopt-like empty flag on anything a browser would read otherwise.
bool unescape(std::string_view lit, std::string& out) {
  for (size_t i = 0; i < lit.size(); ++i) {
    char c = lit[i];
    if (c == '\'' || c == '\n' || c == '\r') return false;  // would end the literal
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == lit.size()) return false;
    switch (lit[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'u':
        if (lit.substr(i + 1, 4) == "2028") {
          out += "\xE2\x80\xA8";
        } else if (lit.substr(i + 1, 4) == "2029") {
          out += "\xE2\x80\xA9";
        } else {
          return false;
        }
        i += 4;
        break;
      case '\\':
      case '\'':
      case '/':
      case '!':
        out += lit[i];
        break;
      default:
        return false;
    }
  }
  return true;
}

bool lower_starts(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string lit = krugovid::script_escape(text);
  for (size_t i = 0; i < lit.size(); ++i) {
    std::string_view rest = std::string_view(lit).substr(i);
    // An HTML parser in script data looks for "</script" and "<!--" whatever the case.
    if (lower_starts(rest, "</") || lower_starts(rest, "<!--")) std::abort();
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) std::abort();
  }
  std::string back;
  if (!unescape(lit, back) || back != text) std::abort();
  return 0;
}
