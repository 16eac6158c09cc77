#include "report/sections.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace krugovid {
namespace {

constexpr int kTopRows = 5;
constexpr int kTopCommunities = 5;
constexpr int kTopInterests = 10;

// The opening every hidden section table shares.
void open_section(std::ostream& out, std::string_view table_id, std::string_view heading) {
  out << "<table id='" << table_id << "' style=\"{display:none;};\" width=750px>\n <tr><td>"
      << "<div height=50px> &nbsp; </div><br>"
      << "<h2>" << heading << "</h2>\n";
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

void write_members(std::ostream& out, const Settings& settings, const PersonMap& members,
                   const Pseudonyms& names) {
  // Who belongs to which communities and interests would tell a pseudonym's owner: the
  // anonymous report keeps the names and counts alone.
  if (names.active()) return;
  for (const auto& [id, member] : members)
    out << person_link(settings, names, id, member->name) << ", ";
}

// A community or interest as the friends' profiles name it together: the record of the first
// profile that names it, with every friend that names it. The friend map's own records stay as
// they are.
template <typename Record>
struct Merged {
  const Record* first;
  PersonMap members;
  int get_size() const { return static_cast<int>(members.size()); }
};

// Merges one profile's communities or interests: a key met for the first time takes the
// profile's record with its one member (keyed by the id the profile reader read); a key met
// again gains the friend under the friend map's id.
template <typename Record>
using MergedMap = absl::flat_hash_map<std::string_view, Merged<Record>>;

template <typename Record>
void merge(MergedMap<Record>& merged, const std::map<std::string, std::unique_ptr<Record>>& records,
           const std::string& id, PersonData* person) {
  for (const auto& [key, record] : records) {
    const auto [it, added] = merged.try_emplace(key, Merged<Record>{record.get(), PersonMap()});
    if (added)
      it->second.members = record->members;
    else
      it->second.members[id] = person;
  }
}

// The first n merged records by member count, largest first; equal counts by key, ascending
// under `key_less`, so that the order does not depend on the map's.
template <typename Record, typename KeyLess>
std::vector<const Merged<Record>*> largest_first(const MergedMap<Record>& merged, size_t n,
                                                 KeyLess key_less) {
  std::vector<std::pair<std::string_view, const Merged<Record>*>> records;
  records.reserve(merged.size());
  for (const auto& [key, record] : merged) records.emplace_back(key, &record);
  const auto before = [&key_less](const auto& a, const auto& b) {
    const int size_a = a.second->get_size();
    const int size_b = b.second->get_size();
    return size_a != size_b ? size_a > size_b : key_less(a.first, b.first);
  };
  n = std::min(n, records.size());
  std::partial_sort(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n),
                    records.end(), before);
  std::vector<const Merged<Record>*> first;
  for (size_t i = 0; i < n; ++i) first.push_back(records[i].second);
  return first;
}

std::string fixed_six(double value) {
  // to_chars, unlike printf, ignores the C locale's decimal point.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string profile_link(const Settings& settings, std::string_view id, std::string_view name) {
  return "<a href=\"" + settings.network_base +
         "/profile.php?id=" + html_escape_keeping_references(id) + "\">" +
         html_escape_keeping_references(name) + "</a>";
}

std::string person_link(const Settings& settings, const Pseudonyms& names, const std::string& id,
                        const std::string& name) {
  if (!names.active()) return profile_link(settings, id, name);
  return html_escape_keeping_references(names.name(id, name));
}

std::string home_page_link(std::string_view home_page) {
  const std::string text = html_escape_keeping_references(home_page);
  // A profile's text must not become a javascript: or data: link in the report.
  if (starts_with_ignoring_case(home_page, "http://") ||
      starts_with_ignoring_case(home_page, "https://"))
    return "<a href=\"" + text + "\">" + text + "</a>";
  // A bare host; without a scheme the browser would look for it beside the report.
  if (home_page.find(':') == std::string_view::npos)
    return "<a href=\"http://" + text + "\">" + text + "</a>";
  return text;
}

std::vector<Ranked> top_by_count(std::vector<Ranked> people, size_t n, const Pseudonyms& names) {
  n = std::min(n, people.size());
  const auto first_n = [&people, n](auto tie_less) {
    std::partial_sort(people.begin(), people.begin() + static_cast<std::ptrdiff_t>(n), people.end(),
                      [&tie_less](const Ranked& a, const Ranked& b) {
                        return a.count != b.count ? a.count > b.count : tie_less(a.id, b.id);
                      });
  };
  // Under pseudonyms the ids' order would tell who is who.
  if (names.active())
    first_n([&names](std::string_view a, std::string_view b) {
      return names.number(std::string(a)) < names.number(std::string(b));
    });
  else
    first_n(id_before);
  people.resize(n);
  return people;
}

std::vector<const PersonEntry*> order_by_name(const PersonMap& persons) {
  std::vector<const PersonEntry*> entries;
  entries.reserve(persons.size());
  for (const PersonEntry& entry : persons) entries.push_back(&entry);
  // std::string compares as unsigned bytes, which for UTF-8 is code point order.
  std::stable_sort(entries.begin(), entries.end(), [](const PersonEntry* a, const PersonEntry* b) {
    return a->second->name < b->second->name;
  });
  return entries;
}

void output_groups(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                   const Pseudonyms& names) {
  // The records that the friend loop read: a stored page is never refreshed within a run, so
  // reading it again would give the same record. Only a friend whose first read gave none is
  // read afresh. The friends are taken in the friend map's order, so that each member list is
  // in that order too.
  std::vector<std::unique_ptr<PersonData>> fresh;  // they own what the merged maps point at
  MergedMap<GroupData> communities;
  MergedMap<Interest> interests;
  for (const auto& [id, record] : fip.my_friends) {
    PersonData* person = record;
    if (fip.unread_profiles.contains(id)) {
      // A friend left unread for a page that does not decode has no communities: reading it
      // again would only fail again.
      if (fip.unreadable_friends.contains(id)) continue;
      std::unique_ptr<PersonData> read = fip.pages.get_personal_of(id);
      if (!read) continue;  // no profile record: no communities and no interests
      person = fresh.emplace_back(std::move(read)).get();
    }
    merge(communities, person->groups, id, person);
    merge(interests, person->interests, id, person);
  }

  open_section(out, "group3", "Популярные группы:");
  // Communities of equal size by the site's id, as numbers.
  for (const Merged<GroupData>* largest : largest_first(communities, kTopCommunities, id_before)) {
    const GroupData& group = *largest->first;
    const std::string size = std::to_string(largest->get_size());
    if (names.active())
      out << "\n<h3>" << html_escape_keeping_references(group.name) << " (" << size << ")</h3>\n";
    else
      out << "\n<h3><a href=\"" << settings.network_base << "/club"
          << html_escape_keeping_references(group.idnum) << "\">"
          << html_escape_keeping_references(group.name) << " (" << size << ")</a></h3>\n";
    write_members(out, settings, largest->members, names);
  }
  out << "</td></tr></table>";

  open_section(out, "group4", "Популярные интересы:");
  // Interests of equal size by name, in code point order.
  for (const Merged<Interest>* largest : largest_first(interests, kTopInterests, std::less<>())) {
    out << "\n<h3>" << html_escape_keeping_references(largest->first->name) << " ("
        << std::to_string(largest->get_size()) << ")</h3>\n";
    write_members(out, settings, largest->members, names);
  }
  out << "</td></tr></table>";
}

void output_links(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                  const Pseudonyms& names) {
  open_section(out, "group5", "Странички друзей:");
  out << "</td></tr>\n";
  // A home page would name its owner whatever the pseudonym.
  if (names.active()) {
    out << "</table>";
    return;
  }
  for (const PersonEntry* entry : order_by_name(fip.my_friends)) {
    const PersonData& friend_record = *entry->second;
    if (friend_record.homepage.empty()) continue;
    out << "<tr><td>" << profile_link(settings, friend_record.idnum, friend_record.name) << ": "
        << home_page_link(friend_record.homepage) << "\n";
  }
  out << "</table>";
}

void output_marital(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                    const Pseudonyms& names) {
  open_section(out, "group6", "Пол и семейное положение");
  out << "</td></tr><tr><td>\n";
  for (const std::string_view sex :
       {std::string_view(kNotGiven), std::string_view("мужской"), std::string_view("женский")}) {
    out << "<h3>" << sex << "</h3>\n<table>\n";
    std::vector<std::string> ids;
    // The friend list's order, kept by the stable sort below for equal marital states.
    for (const auto& [id, person] : fip.my_friends)
      if (person->sex == sex) ids.push_back(id);
    names.arrange(ids);
    std::vector<std::pair<const std::string*, const PersonData*>> listed;
    listed.reserve(ids.size());
    for (const std::string& id : ids) listed.emplace_back(&id, fip.my_friends.at(id));
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
      return a.second->marital < b.second->marital;
    });
    for (const auto& [id, person] : listed)
      out << "<tr><td>"
          << (names.active() ? person_link(settings, names, *id, person->name)
                             : profile_link(settings, person->idnum, person->name))
          << ": " << html_escape_keeping_references(person->marital) << "\n</td></tr>\n";
    out << "</table><br>\n";
  }
  out << "</td></tr></table>";
}

void output_statistics(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                       const Pseudonyms& names) {
  const size_t friends = fip.my_friends.size();
  out << "<h2>Статистика</h2>\n"
      << "Всего друзей: " << std::to_string(friends) << "<br>\n"
      << "Всего друзей друзей: " << std::to_string(friends + fip.friends_of_friends.size())
      << "<br>\n";
  if (friends != 0) {
    long long total = 0;
    for (const auto& [id, person] : fip.my_friends) total += person->total_friends_num;
    out << "Среднее число друзей у друзей: "
        << fixed_six(static_cast<double>(total) / static_cast<double>(friends)) << "<br>\n";
  }
  output_most_friendly(out, fip, settings, names);
  output_most_common(out, fip, settings, names);
  output_most_unknown(out, fip, settings, names);
  out << "</div>\n";
}

namespace {

// The people with the largest counts; `show_count` false leaves the counts out of the rows.
void output_top_list(std::ostream& out, const Settings& settings, std::string_view heading,
                     std::vector<Ranked> people, const Pseudonyms& names, bool show_count) {
  out << "<h3>" << heading << "</h3>\n<table>\n";
  output_top_n(out, settings, top_by_count(std::move(people), kTopRows, names), kTopRows, names,
               show_count);
}

// The friends with a count each, named as their records name them.
template <typename Count>
std::vector<Ranked> ranked_friends(const PersonMap& persons, Count count) {
  std::vector<Ranked> people;
  people.reserve(persons.size());
  for (const auto& [id, person] : persons) people.push_back({id, person->name, count(*person)});
  return people;
}

}  // namespace

void output_most_friendly(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                          const Pseudonyms& names) {
  // A friend's own number of friends is easily looked up: under pseudonyms only the ranks stay.
  output_top_list(out, settings, "Самые дружелюбные",
                  ranked_friends(fip.my_friends,
                                 [](const PersonData& person) { return person.total_friends_num; }),
                  names, !names.active());
}

void output_most_common(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                        const Pseudonyms& names) {
  output_top_list(out, settings, "Больше всего общих друзей:",
                  ranked_friends(fip.my_friends,
                                 [](const PersonData& person) {
                                   return static_cast<int>(person.friends.size());
                                 }),
                  names, true);
}

void output_most_unknown(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                         const Pseudonyms& names) {
  std::vector<Ranked> people;
  people.reserve(fip.friends_of_friends.size());
  for (const FriendOfFriend& person : fip.friends_of_friends)
    people.push_back({person.id, person.name, person.common});
  output_top_list(out, settings, "Больше всего общих друзей (лично не знакомы):", std::move(people),
                  names, true);
}

void output_top_n(std::ostream& out, const Settings& settings, const std::vector<Ranked>& people,
                  int n, const Pseudonyms& names, bool show_count) {
  for (size_t i = 0; i < people.size() && i < static_cast<size_t>(std::max(n, 0)); ++i) {
    const Ranked& person = people[i];
    out << "<tr><td>"
        << person_link(settings, names, std::string(person.id), std::string(person.name));
    if (show_count) out << "</td><td>" << std::to_string(person.count);
    out << "</td></tr>\n";
  }
  out << "</table>\n";
}

}  // namespace krugovid
