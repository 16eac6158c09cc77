/*
 * Builds profile and friend list pages as UTF-8 HTML and turns them into cp1251 bytes at the end.
 * A friend list goes from a person's ids to (id, name) entries and then into a script block, with
 * the names escaped by js_quoted. A profile page is put together from the fields that are filled,
 * then padded with generated wall posts. Other texts enter the markup as they are, so callers give
 * them ready for HTML. The output depends on the arguments alone, so equal input gives equal
 * bytes.
 */
#include "testing/page_writer.h"

#include <cstdio>

#include "pages/text.h"

namespace krugovid::testing {
namespace {

// The padding loop in profile_page picks from these with % 18, so that number must change along
// with the count of words here.
const char* const kWords[] = {"привет",     "как", "дела",    "сегодня",  "отличная",   "погода",
                              "встретимся", "у",   "метро",   "вечером",  "фотографии", "с",
                              "концерта",   "уже", "выложил", "смотрите", "все",        "спасибо"};

// One row of the profile table.
std::string row(const std::string& label, const std::string& data) {
  return "<tr><td class=\"label\">" + label + "</td><td class=\"data\"><div class=\"dataWrap\">" +
         data + "</div></td></tr>\n";
}

// A UTF-8 text as a single-quoted JavaScript string that cannot end the script block early:
// "<", the quote and the backslash are escaped, and so is every character other than ASCII
// and Cyrillic, which the page's code page may not hold.
std::string js_quoted(const std::string& text) {
  std::string out = "'";
  auto escape = [&out](unsigned unit) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u%04x", unit);
    out += hex;
  };
  for (size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The lead byte of a longer sequence gives its low bits: mask 0x1F for two bytes, 0x0F for
    // three, 0x07 for four. "п" is D0 BF: 0x10 from the lead, then (0x10 << 6) | 0x3F = 0x43F.
    unsigned code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    // The size check keeps a sequence cut off at the end of the text from being read past it.
    for (int m = 1; m < length && k + m < text.size(); ++m) {
      code = (code << 6) | (static_cast<unsigned char>(text[k + m]) & 0x3F);
    }
    if (code == '<') {
      escape(code);
    } else if (code == '\\' || code == '\'') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x80 || (code >= 0x400 && code < 0x460)) {
      out.append(text, k, length);
    } else if (code < 0x10000) {
      escape(code);
    } else {
      escape(0xD800 + ((code - 0x10000) >> 10));
      escape(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    k += length;
  }
  return out + "'";
}

}  // namespace

std::string listed_name(const FakeProfile& person) {
  return person.listed_name.empty() ? person.name : person.listed_name;
}

// The entries keep the order of person.friends, and an id listed twice gives two entries.
std::vector<std::pair<std::string, std::string>> friend_entries(const FakeProfile& person,
                                                                const FakePeople& people) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& id : person.friends) {
    const auto known = people.find(id);
    entries.emplace_back(id, known == people.end() ? "Некто " + id : listed_name(known->second));
  }
  return entries;
}

std::string profile_page(const FakeProfile& p) {
  std::string html =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\n<html><head>\n"
      "<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1251\" />\n"
      "<title>В Контакте | " +
      p.name + "</title>\n</head><body>\n<div id=\"sideBar\"><ul>\n";
  html += "<li><a href='profile.php'>Моя страница</a></li>\n";
  if (!p.no_record) html += "<li><a href='friend.php?id=" + p.id + "&1'>Мои Друзья</a></li>\n";
  html += "</ul></div>\n<table class=\"profileTable\">\n";
  auto search_row = [&html](const char* label, const char* key, const std::string& text) {
    if (!text.empty())
      html += row(label, "<a href='search.php?" + std::string(key) + "=1'>" + text + "</a>");
  };
  search_row("Пол:", "sex", p.sex);
  search_row("Семейное положение:", "state", p.marital);
  search_row("ВУЗ:", "uid", p.univer);
  search_row("Факультет:", "fid", p.faculty);
  search_row("Кафедра:", "cid", p.dept);
  if (!p.icq.empty()) html += row("ICQ:", p.icq);
  if (!p.homepage.empty()) {
    html +=
        row("Веб-сайт:", "<a href=\"" + p.homepage + "\" target=\"_blank\">" + p.homepage + "</a>");
  }
  html += "</table>\n<div class=\"interests\">";
  for (const std::string& interest : p.interests) {
    html += "<a href='search.php?f=1&f3=x'>" + interest + "</a>, ";
  }
  html += "</div>\n<div class=\"groupsList\">";
  for (const auto& [id, name] : p.groups) html += "<a href='club" + id + "'>" + name + "</a>, ";
  html += "</div>\n<div id=\"wall\">\n";
  if (!p.wall_post.empty())
    html += "<div class=\"wallpost\"><div class=\"text\">" + p.wall_post + "</div></div>\n";
  const std::string footer =
      "</div>\n<div id=\"footer\">&copy; 2007 В Контакте</div></body></html>\n";
  // Converted before the padding because page_bytes counts cp1251 bytes: a Cyrillic letter takes
  // two bytes in UTF-8 but one here.
  std::string page = utf8_to_cp1251(html);
  const std::string footer_bytes = utf8_to_cp1251(footer);
  // Stops at the first post that brings page and footer to page_bytes, so padding overshoots by
  // less than one post. A page already long enough gets none.
  for (int i = 0; page.size() + footer_bytes.size() < p.page_bytes; ++i) {
    std::string post = "<div class=\"wallpost\"><a href='id" + std::to_string(2000 + i) +
                       "'>Гость " + std::to_string(i) + "</a><div class=\"text\">";
    // Post i has 12 to 31 words, taken three places apart: post 1 uses words 1, 4, 7, 10, 13, 16
    // and then 1 again.
    for (int w = 0; w < 12 + i % 20; ++w) post += std::string(kWords[(i + w * 3) % 18]) + " ";
    page += utf8_to_cp1251(post + "</div></div>\n");
  }
  return page + footer_bytes;
}

std::string friend_list_page(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string html =
      "<html><head><title>В Контакте | Друзья</title></head><body>\n<h1>Друзья</h1>\n"
      "<script>friendsInfo = {\n list: [\n";
  for (const auto& [id, name] : entries) {
    // Without a space, substr(0, npos) puts the whole name in f and l stays empty; "A B C" gives
    // "A" and "B C".
    const size_t space = name.find(' ');
    const std::string first = name.substr(0, space);
    const std::string last = space == std::string::npos ? "" : name.substr(space + 1);
    // The comma follows the last entry too and the keys are unquoted, so the list is a JavaScript
    // literal that a strict JSON parser would reject.
    html += "  [" + id + ", {f:" + js_quoted(first) + ", l:" + js_quoted(last) + ", p:'u" + id +
            "/a_1.jpg'}, {u:0, fid:0}],\n";
  }
  html += " ],\n total: " + std::to_string(entries.size()) + "\n};</script>\n</body></html>\n";
  return utf8_to_cp1251(html);
}

std::string friend_list_page(const FakeProfile& person, const FakePeople& people) {
  return friend_list_page(friend_entries(person, people));
}

}  // namespace krugovid::testing
