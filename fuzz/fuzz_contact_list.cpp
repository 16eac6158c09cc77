// The contact list of a small friend map whose labels and names come from the input: either
// a clear DecodeError (a character cp1251 lacks) or one line of exactly six fields per friend
// with an ICQ number of five digits or more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "map/friend_map.h"
#include "pages/text.h"
#include "report/contact_list.h"
#include "testing/fake_pages.h"

namespace {

using krugovid::testing::FakeProfile;

// The input's fields, separated by the byte 0x1F.
std::vector<std::string> fields(std::string_view in) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = in.find('\x1F', start);
    out.emplace_back(in.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// An ICQ number as the profile reader leaves it: the digits alone.
std::string digits(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> f = fields(std::string_view(reinterpret_cast<const char*>(data), size));
  f.resize(3 + 4 * 5);
  krugovid::testing::FakePages pages;
  FakeProfile user;
  user.id = "1";
  user.name = "User";
  user.dept = f[0];
  user.faculty = f[1];
  user.univer = f[2];
  int listed = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string* p = &f[3 + 5 * i];
    FakeProfile friend_;
    friend_.id = std::to_string(2 + i);
    friend_.name = p[0];
    friend_.icq = digits(p[1]);
    friend_.dept = p[2];
    friend_.faculty = p[3];
    friend_.univer = p[4];
    if (friend_.icq.size() >= 5) ++listed;
    user.friends.push_back(friend_.id);
    pages.add(std::move(friend_));
  }
  pages.add(std::move(user));

  krugovid::FineImageProducer map(pages, "1", 0);
  if (map.fill_circles() != krugovid::BuildOutcome::completed) std::abort();
  std::ostringstream out;
  try {
    krugovid::write_contact_list(out, map);
  } catch (const krugovid::DecodeError&) {
    return 0;
  }
  const std::string list = out.str();
  int lines = 0;
  size_t start = 0;
  for (size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(list.data() + start, end - start);
    size_t separators = 0;
    for (char c : line) separators += c == ';';
    if (separators != 5 || line.find('\r') != std::string_view::npos) {
      std::fprintf(stderr, "line of %zu separators: %.*s\n", separators,
                   static_cast<int>(line.size()), line.data());
      std::abort();
    }
    ++lines;
  }
  if (start != list.size() || lines != listed) {
    std::fprintf(stderr, "%d lines for %d friends\n", lines, listed);
    std::abort();
  }
  return 0;
}
