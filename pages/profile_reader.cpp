#include "pages/profile_reader.h"

#include <re2/re2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pages/text.h"

namespace krugovid {
namespace {

// The page's white space. RE2's \s leaves out the vertical tab, so the class is spelt out.
constexpr std::string_view kWs = "[\\t\\n\\x0B\\x0C\\r ]";

// A fixed text of the page layout as the page holds it.
std::string cp1251(std::string_view text) { return utf8_to_cp1251(text); }

// Patterns run on the raw page: Latin-1 mode makes every byte one character, so the
// Cyrillic fixed texts are written as their cp1251 bytes and [^<] also takes 0x80..0xFF.
class Pattern {
 public:
  explicit Pattern(const std::string& pattern) : re_(pattern, options()) {
    if (!re_.ok()) throw std::logic_error("bad page pattern " + pattern + ": " + re_.error());
  }
  const RE2& operator*() const { return re_; }

 private:
  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_case_sensitive(true);
    return o;
  }
  RE2 re_;
};

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

struct SearchLink {
  const char* key;
  std::string PersonData::*field;
};

constexpr std::array<SearchLink, 5> kSearchLinks = {{
    {"uid", &PersonData::univer},
    {"fid", &PersonData::faculty},
    {"cid", &PersonData::dept},
    {"state", &PersonData::marital},
    {"sex", &PersonData::sex},
}};

// The patterns whose runs can backtrack stay with the regular-expression engine; the scan
// below only runs them anchored where their fixed opening stands.
struct Patterns {
  std::string wrong_password = cp1251("пароль неверный");
  // First word: anything but a space, "<" and line breaks included. Then either more text
  // ending in a space and a last word, or white space only. Runs are greedy, first word first.
  Pattern title{join({"<title>[^<|]*\\| ([^ ]*)(?:[^<]* ([^< ]*)|", kWs, "*)</title>"})};
  std::string homepage_label = cp1251("Веб-сайт:");
  Pattern homepage{join({"<td class=[^>]*>", kWs, "*", cp1251("Веб-сайт:"), kWs, "*</td>", kWs,
                         "*<td class=\"data\">", kWs, "*<div class=\"dataWrap\">", kWs,
                         "*<a href=[\"']+[^\"']*[\"']+[^>]*>([^<]*)</a>"})};
  Pattern icq{join({"<td class=[\"']+label[\"']+>ICQ:</td>", kWs, "*<td class=[\"']+data[\"']+>",
                    kWs, "*<div class=[\"']+dataWrap[\"']+>", kWs, "*([^<]*)</div>"})};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::string_view view(const re2::StringPiece& sp) { return {sp.data(), sp.size()}; }

bool is_page_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Strips the page's white-space bytes from both ends, before decoding.
std::string_view byte_trim(std::string_view s) {
  while (!s.empty() && is_page_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_page_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// A cursor over the page for the links whose every run is followed by a byte that the run
// cannot hold, so that one reading from left to right decides them without backtracking.
class Reader {
 public:
  Reader(std::string_view page, size_t at) : page_(page), at_(at) {}

  bool literal(std::string_view text) {
    if (page_.compare(at_, text.size(), text) != 0) return false;
    at_ += text.size();
    return true;
  }
  bool quote() {
    if (at_ >= page_.size() || !is_quote(page_[at_])) return false;
    ++at_;
    return true;
  }
  bool one_digit() {
    if (at_ >= page_.size() || !is_digit(page_[at_])) return false;
    ++at_;
    return true;
  }
  std::string_view digits() {
    const size_t start = at_;
    while (at_ < page_.size() && is_digit(page_[at_])) ++at_;
    return page_.substr(start, at_ - start);
  }
  // A run of bytes other than `stop`, followed by `stop`; false when no `stop` follows.
  bool run_to(char stop, std::string_view& run) {
    const size_t end = page_.find(stop, at_);
    if (end == std::string_view::npos) return false;
    run = page_.substr(at_, end - at_);
    at_ = end;
    return true;
  }
  // The link text and its "</a>".
  bool link_text(std::string_view& text) { return run_to('<', text) && literal("</a>"); }
  size_t at() const { return at_; }

 private:
  std::string_view page_;
  size_t at_;
};

// What one reading of the page found, as bytes of the page.
struct Found {
  bool title = false;
  re2::StringPiece first_word, last_word;
  std::optional<std::string_view> id;
  std::array<std::optional<std::string_view>, kSearchLinks.size()> search;
  std::vector<std::pair<std::string_view, std::string_view>> clubs;  // id, name
  std::vector<std::string_view> interests;
  std::optional<std::string_view> homepage;
  std::optional<std::string_view> icq;
};

// An anchored match of a pattern at `at`, with up to two captures.
bool match_at(const RE2& re, const re2::StringPiece& whole, size_t at, re2::StringPiece* captures,
              int n) {
  re2::StringPiece groups[3];
  if (!re.Match(whole, at, whole.size(), RE2::ANCHOR_START, groups, n + 1)) return false;
  for (int i = 0; i < n; ++i) captures[i] = groups[i + 1];
  return true;
}

// The "<a href=" links at `at`: the id link, the search links, communities and interests.
// `club_from` and `interest_from` are where the next community and interest may begin: each
// search for every such link goes on from the end of the previous one.
void read_link(std::string_view page, size_t at, Found& found, size_t& club_from,
               size_t& interest_from) {
  Reader r(page, at + 8);  // after "<a href="
  if (!found.id) {
    Reader id = r;
    if (id.quote() && id.literal("friend.php?id=")) {
      const std::string_view digits = id.digits();
      std::string_view text;
      if (id.literal("&") && !id.digits().empty() && id.quote() && id.literal(">") &&
          id.link_text(text)) {
        found.id = digits;
        return;
      }
    }
  }
  if (!r.literal("'")) return;
  std::string_view text;
  if (r.literal("club")) {
    if (at < club_from) return;
    const std::string_view digits = r.digits();
    if (r.literal("'>") && r.link_text(text)) {
      found.clubs.emplace_back(digits, text);
      club_from = r.at();
    }
    return;
  }
  if (!r.literal("search.php?")) return;
  if (r.literal("f=1&f")) {
    std::string_view value;
    if (at >= interest_from && r.one_digit() && r.literal("=") && r.run_to('\'', value) &&
        r.literal("'>") && r.link_text(text)) {
      found.interests.push_back(text);
      interest_from = r.at();
    }
    return;
  }
  for (size_t i = 0; i < kSearchLinks.size(); ++i) {
    Reader key = r;
    if (found.search[i] || !key.literal(kSearchLinks[i].key) || !key.literal("=")) continue;
    key.digits();
    if (key.literal("'>") && key.link_text(text)) found.search[i] = text;
    return;
  }
}

// Whether a place of the page may begin something the reader looks for: "<a", "<t" (every
// opening below), or the cp1251 bytes of "па" that begin the wrong-password text.
bool may_begin(const char* p) {
  return (p[0] == '<' && (p[1] == 'a' || p[1] == 't')) || (p[0] == '\xEF' && p[1] == '\xE0');
}

// Calls visit(at) for every place where may_begin holds, from the left. Real pages hold a
// tag every 25 bytes or so, most of them "<div" and "</div>": sixteen bytes are sifted at a
// time, so that those cost no call at all.
template <typename Visit>
void for_each_opening(std::string_view page, Visit visit) {
  const char* const p = page.data();
  const size_t n = page.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), a = _mm_set1_epi8('a'), t = _mm_set1_epi8('t');
  const __m128i pe = _mm_set1_epi8('\xEF'), ae = _mm_set1_epi8('\xE0');
  for (; i + 17 <= n; i += 16) {
    // Unaligned loads of this block and of the same block one byte on.
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i tag = _mm_and_si128(
        _mm_cmpeq_epi8(here, lt), _mm_or_si128(_mm_cmpeq_epi8(next, a), _mm_cmpeq_epi8(next, t)));
    const __m128i pa = _mm_and_si128(_mm_cmpeq_epi8(here, pe), _mm_cmpeq_epi8(next, ae));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(tag, pa))); mask != 0;
         mask &= mask - 1) {
      visit(i + static_cast<size_t>(__builtin_ctz(mask)));
    }
  }
#endif
  for (; i + 1 < n; ++i) {
    if (may_begin(p + i)) visit(i);
  }
}

// One reading of the page: every fixed opening that a pattern begins with stands at a "<".
// Sets `wrong_password` when the page says so anywhere.
Found read_page(std::string_view page, bool& wrong_password) {
  const Patterns& p = patterns();
  const re2::StringPiece whole(page.data(), page.size());
  Found found;
  size_t club_from = 0, interest_from = 0;
  wrong_password = false;
  for_each_opening(page, [&](size_t at) {
    const std::string_view rest = page.substr(at);
    if (rest[0] != '<') {
      if (rest.starts_with(p.wrong_password)) wrong_password = true;
      return;
    }
    if (rest.starts_with("<a href=")) {
      read_link(page, at, found, club_from, interest_from);
    } else if (rest.starts_with("<td class=")) {
      if (!found.homepage) {
        // The label cell's class runs to its first ">"; the label follows after white space.
        Reader label(page, at + 10);
        std::string_view unused;
        if (label.run_to('>', unused) && label.literal(">")) {
          size_t after = label.at();
          while (after < page.size() && is_page_space(page[after])) ++after;
          re2::StringPiece text;
          if (page.compare(after, p.homepage_label.size(), p.homepage_label) == 0 &&
              match_at(*p.homepage, whole, at, &text, 1)) {
            found.homepage = view(text);
          }
        }
      }
      if (!found.icq) {
        Reader label(page, at + 10);
        bool quoted = false;
        while (label.quote()) quoted = true;
        re2::StringPiece value;
        if (quoted && label.literal("label") && match_at(*p.icq, whole, at, &value, 1))
          found.icq = view(value);
      }
    } else if (!found.title && rest.starts_with("<title>")) {
      re2::StringPiece words[2];
      if (match_at(*p.title, whole, at, words, 2)) {
        found.title = true;
        found.first_word = words[0];
        found.last_word = words[1];
      }
    }
  });
  return found;
}

}  // namespace

ProfilePageKind profile_page_kind(std::string_view page) {
  bool wrong_password = false;
  const Found found = read_page(page, wrong_password);
  if (found.title && found.id) return ProfilePageKind::person;
  return wrong_password ? ProfilePageKind::wrong_password : ProfilePageKind::other;
}

std::unique_ptr<PersonData> parse_personal_page(std::string_view page) {
  bool wrong_password = false;
  const Found found = read_page(page, wrong_password);
  // The notice counts only where no person's page stands: on a person's page it is a post.
  if (wrong_password && !(found.title && found.id)) throw WrongPassword();
  if (!found.title) return nullptr;
  std::string name = cp1251_to_utf8(byte_trim(view(found.first_word)));
  // The last word takes part only when the name text holds a space.
  if (found.last_word.data() != nullptr && !found.last_word.empty()) {
    name += ' ';
    name += cp1251_to_utf8(byte_trim(view(found.last_word)));
  }

  if (!found.id) return nullptr;
  auto person = std::make_unique<PersonData>(std::string(*found.id), std::move(name));

  for (size_t i = 0; i < kSearchLinks.size(); ++i) {
    // Only the first link counts, even when its text is empty.
    if (found.search[i] && !found.search[i]->empty()) {
      (*person).*kSearchLinks[i].field = cp1251_to_utf8(byte_trim(*found.search[i]));
    }
  }

  for (const auto& [club_id, club_name] : found.clubs) {
    std::string key(club_id);
    auto group = std::make_unique<GroupData>(key, cp1251_to_utf8(club_name));
    group->members[person->idnum] = person.get();
    person->groups[key] = std::move(group);
  }

  for (const std::string_view interest_text : found.interests) {
    std::string key = text_trim(to_lower(cp1251_to_utf8(interest_text)));
    if (key.empty()) continue;
    auto interest = std::make_unique<Interest>(key);
    interest->members[person->idnum] = person.get();
    person->interests[key] = std::move(interest);
  }

  if (found.homepage) {
    std::string text = text_trim(cp1251_to_utf8(*found.homepage));
    if (!text.empty()) person->homepage = std::move(text);
  }

  if (found.icq && !found.icq->empty()) {
    std::string digits = digits_of(text_trim(cp1251_to_utf8(*found.icq)));
    if (!digits.empty()) person->icq = std::move(digits);
  }

  return person;
}

}  // namespace krugovid
