// People of a fake site described in a few fields, and the one writer of the site's pages
// for tests and benchmarks: profile pages and friend list pages in cp1251, in the site's
// layout.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krugovid::testing {

/// A person of a fake site.
struct FakeProfile {
  std::string id;
  std::string name;  // "First Last"
  std::string univer, faculty, dept;
  std::string sex, marital;  // empty: not shown
  std::string homepage, icq;
  std::vector<std::pair<std::string, std::string>> groups;  // community id, name
  std::vector<std::string> interests;
  std::vector<std::string> friends;  // ids on the person's friend list
  std::string listed_name;           // the name friend lists show; empty: `name`
  bool no_record = false;            // a profile page without the friend list link
  std::string wall_post;             // one post of the person's own (UTF-8), first on the wall
  std::size_t page_bytes = 0;        // wall posts pad the profile page to at least this
};

/// A fake site's people by id.
using FakePeople = std::map<std::string, FakeProfile>;

/// The name under which friend lists show the person.
std::string listed_name(const FakeProfile& person);

/// The (id, name) entries of the person's friend list: each friend as lists show them, or
/// "Некто ID" for an id that is not among `people`.
std::vector<std::pair<std::string, std::string>> friend_entries(const FakeProfile& person,
                                                                const FakePeople& people);

/// The person's profile page: the name in the title, the friend list link, the profile
/// table (sex, marital status, university, faculty, department, ICQ, home page), interest and
/// community links, then wall posts up to `page_bytes`.
std::string profile_page(const FakeProfile& person);

/// A friend list page with one entry per (id, "First Last"); the name is split at its first
/// space.
std::string friend_list_page(const std::vector<std::pair<std::string, std::string>>& entries);

/// The person's friend list page.
std::string friend_list_page(const FakeProfile& person, const FakePeople& people);

}  // namespace krugovid::testing
