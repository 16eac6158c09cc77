// krugovid-inspect: shows what the page readers make of a page, as UTF-8 JSON, so that a
// user can see why a cached page reads as it does.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/cache_folder.h"
#include "pages/friends_reader.h"
#include "pages/lenient_json.h"
#include "pages/profile_reader.h"

namespace {

using krugovid::PersonData;

constexpr const char* kUsage =
    "usage: krugovid-inspect profile|friends|json5 FILE (- for standard input)";

// The cache's pages as its layout names them: "data/ID/profile.html, data/ID/friend.html".
std::string cache_pages() {
  const auto page = [](const krugovid::PageKind& kind) {
    return krugovid::page_file(krugovid::kCacheRoot, "ID", kind.cache_name).string();
  };
  return page(krugovid::kProfilePage) + ", " + page(krugovid::kFriendListPage);
}

const std::string kHelp =
    "Usage: krugovid-inspect MODE FILE\n"
    "Shows what krugovid's page readers make of a page, such as one from its page cache\n"
    "(" +
    cache_pages() +
    "), as UTF-8 JSON on standard output.\n"
    "\n"
    "Modes:\n"
    "  profile   a profile page: the person's record, or null when it is no profile page\n"
    "  friends   a friend list page: the friends' ids and names\n"
    "  json5     a JavaScript value, read by the lenient reader that reads friend lists\n"
    "\n"
    "FILE is the page's path, or - for standard input.\n"
    "\n"
    "Options:\n"
    "  --help    show this text\n"
    "\n"
    "Exit status: 0 when the page was read; 1 when it could not be (the reason goes to\n"
    "standard error on one line) or the command line is wrong.\n";

std::string read_all(const std::string& name) {
  FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr)
    throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
  std::string data;
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
  bool failed = std::ferror(file);
  int error = errno;
  if (file != stdin) std::fclose(file);
  if (failed) throw std::runtime_error(std::string("cannot read: ") + std::strerror(error));
  return data;
}

nlohmann::ordered_json profile_json(const PersonData& p) {
  // The ids are unique already: appending skips the ordered object's search for each key,
  // which made a profile with many communities quadratic.
  nlohmann::ordered_json groups = nlohmann::ordered_json::object();
  auto& members = groups.get_ref<nlohmann::ordered_json::object_t&>();
  members.reserve(p.groups.size());
  for (const auto& [id, group] : p.groups) members.emplace_back(id, group->name);
  // The interests map is keyed by name, so it is already in order.
  nlohmann::ordered_json interests = nlohmann::ordered_json::array();
  for (const auto& [name, interest] : p.interests) interests.push_back(name);
  return {{"name", p.name},       {"idnum", p.idnum},       {"univer", p.univer},
          {"faculty", p.faculty}, {"dept", p.dept},         {"marital", p.marital},
          {"sex", p.sex},         {"homepage", p.homepage}, {"icq", p.icq},
          {"groups", groups},     {"interests", interests}};
}

// The names by id as a JSON object with sorted keys, written entry by entry: a long list
// would cost several times its size as a JSON value.
std::string friends_json(const krugovid::FriendList& people) {
  if (people.empty()) return "{}";
  std::vector<const krugovid::FriendList::Entry*> sorted;
  sorted.reserve(people.size());
  for (const auto& entry : people) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->id < b->id; });
  std::string out = "{";
  for (const auto* entry : sorted) {
    out += out.size() == 1 ? "\n  " : ",\n  ";
    out += nlohmann::json(entry->id).dump(-1, ' ', false);
    out += ": ";
    out += nlohmann::json(entry->name).dump(-1, ' ', false);
  }
  return out + "\n}";
}

std::string inspect(const std::string& mode, const std::string& bytes) {
  if (mode == "profile") {
    auto person = krugovid::parse_personal_page(bytes);
    return person ? profile_json(*person).dump(2, ' ', false) : "null";
  }
  if (mode == "friends") return friends_json(krugovid::parse_friends_page(bytes));
  // JSON has no Infinity or NaN: they come out as null.
  return krugovid::parse_lenient_json(bytes).dump(2, ' ', false);
}

// Failures are reported on one line.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kHelp;
    return 0;
  }
  if (args.size() != 2 || (args[0] != "profile" && args[0] != "friends" && args[0] != "json5")) {
    std::cerr << kUsage << '\n';
    return 1;
  }
  const std::string& file = args[1];
  try {
    std::string out = inspect(args[0], read_all(file));
    std::cout << out << '\n' << std::flush;
    if (!std::cout) throw std::runtime_error("cannot write the result");
    return 0;
  } catch (const std::bad_alloc&) {
    std::cerr << "krugovid-inspect: " << file << ": out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << one_line("krugovid-inspect: " + file + ": " + e.what()) << '\n';
  }
  return 1;
}
