/*
 * Copies text byte by byte, replacing characters that HTML reads as markup; one template serves
 * both public functions, which differ only in the fate of "&".
 */
#include "report/html_escape.h"

namespace krugovid {
namespace {

template <bool kAmpersand>
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        if (kAmpersand)
          out += "&amp;";
        else
          out += c;
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // UTF-8 multibyte sequences pass intact, as does the single quote, so an attribute holding
      // the result needs double quotes.
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string html_escape_keeping_references(std::string_view text) { return escaped<false>(text); }

std::string html_escape_all(std::string_view text) { return escaped<true>(text); }

}  // namespace krugovid
