#include "report/sections.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <unordered_map>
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

void write_members(std::ostream& out, const Settings& settings, const Interest& interest,
                   const Pseudonyms& names) {
  // Who belongs to which communities and interests would tell a pseudonym's owner: the
  // anonymous report keeps the names and counts alone.
  if (names.active()) return;
  for (const auto& [id, member] : interest.members)
    out << person_link(settings, names, id, member->name) << ", ";
}

template <typename Record>
std::vector<std::string> largest_first(const std::unordered_map<std::string, Record*>& merged) {
  std::vector<std::string> keys;
  keys.reserve(merged.size());
  for (const auto& [key, unused] : merged) keys.push_back(key);
  return order_by_count(std::move(keys),
                        [&merged](const std::string& key) { return merged.at(key)->get_size(); });
}

std::string fixed_six(double value) {
  // to_chars, unlike printf, ignores the C locale's decimal point.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string profile_link(const Settings& settings, std::string_view id, std::string_view name) {
  return "<a href=\"" + settings.network_base + "/profile.php?id=" + html_escape(id) + "\">" +
         html_escape(name) + "</a>";
}

std::string person_link(const Settings& settings, const Pseudonyms& names, const std::string& id,
                        const std::string& name) {
  if (!names.active()) return profile_link(settings, id, name);
  return html_escape(names.name(id, name));
}

std::string home_page_link(std::string_view home_page) {
  const std::string text = html_escape(home_page);
  // A profile's text must not become a javascript: or data: link in the report.
  if (starts_with_ignoring_case(home_page, "http://") ||
      starts_with_ignoring_case(home_page, "https://"))
    return "<a href=\"" + text + "\">" + text + "</a>";
  // A bare host; without a scheme the browser would look for it beside the report.
  if (home_page.find(':') == std::string_view::npos)
    return "<a href=\"http://" + text + "\">" + text + "</a>";
  return text;
}

std::vector<std::string> order_by_count(std::vector<std::string> ids, const CountOf& count) {
  std::vector<std::pair<int, std::string>> counted;
  counted.reserve(ids.size());
  for (auto& id : ids) counted.emplace_back(count(id), std::move(id));
  std::stable_sort(counted.begin(), counted.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  ids.clear();
  for (auto& [unused, id] : counted) ids.push_back(std::move(id));
  return ids;
}

std::vector<std::string> order_by_name(const PersonMap& persons) {
  std::vector<std::string> ids;
  ids.reserve(persons.size());
  for (const auto& [id, unused] : persons) ids.push_back(id);
  // std::string compares as unsigned bytes, which for UTF-8 is code point order.
  std::stable_sort(ids.begin(), ids.end(), [&persons](const std::string& a, const std::string& b) {
    return persons.at(a)->name < persons.at(b)->name;
  });
  return ids;
}

void output_groups(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                   const Pseudonyms& names) {
  // The fresh records own the merged communities and interests, so they live to the end.
  std::vector<std::unique_ptr<PersonData>> fresh;
  std::unordered_map<std::string, GroupData*> communities;
  std::unordered_map<std::string, Interest*> interests;
  for (const auto& [id, unused] : fip.my_friends) {
    std::unique_ptr<PersonData> record = fip.pages.get_personal_of(id);
    if (!record) continue;  // no profile record: no communities and no interests
    PersonData* person = fresh.emplace_back(std::move(record)).get();
    for (const auto& [group_id, group] : person->groups) {
      const auto [it, added] = communities.try_emplace(group_id, group.get());
      if (!added) it->second->members[id] = person;
    }
    for (const auto& [name, interest] : person->interests) {
      const auto [it, added] = interests.try_emplace(name, interest.get());
      if (!added) it->second->members[id] = person;
    }
  }

  open_section(out, "group3", "Популярные группы:");
  const std::vector<std::string> group_order = largest_first(communities);
  for (size_t i = 0; i < group_order.size() && i < kTopCommunities; ++i) {
    const GroupData& group = *communities.at(group_order[i]);
    if (names.active())
      out << "\n<h3>" << html_escape(group.name) << " (" << std::to_string(group.get_size())
          << ")</h3>\n";
    else
      out << "\n<h3><a href=\"" << settings.network_base << "/club" << html_escape(group.idnum)
          << "\">" << html_escape(group.name) << " (" << std::to_string(group.get_size())
          << ")</a></h3>\n";
    write_members(out, settings, group, names);
  }
  out << "</td></tr></table>";

  open_section(out, "group4", "Популярные интересы:");
  const std::vector<std::string> interest_order = largest_first(interests);
  for (size_t i = 0; i < interest_order.size() && i < kTopInterests; ++i) {
    const Interest& interest = *interests.at(interest_order[i]);
    out << "\n<h3>" << html_escape(interest.name) << " (" << std::to_string(interest.get_size())
        << ")</h3>\n";
    write_members(out, settings, interest, names);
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
  for (const std::string& id : order_by_name(fip.my_friends)) {
    const PersonData& friend_record = *fip.my_friends.at(id);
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
          << ": " << html_escape(person->marital) << "\n</td></tr>\n";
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

// The people of `persons` with the largest counts, ties in the map's order, or under
// pseudonyms in theirs. `shown` is the count the rows show; none shows no count.
template <typename Map>
void output_top_list(std::ostream& out, const Settings& settings, std::string_view heading,
                     const Map& persons, const NameOf& name_of, const CountOf& count,
                     const Pseudonyms& names, const CountOf& shown) {
  out << "<h3>" << heading << "</h3>\n<table>\n";
  std::vector<std::string> ids;
  ids.reserve(persons.size());
  for (const auto& [id, unused] : persons) ids.push_back(id);
  names.arrange(ids);
  output_top_n(out, settings, order_by_count(std::move(ids), count), name_of, shown, kTopRows,
               names);
}

NameOf name_in(const PersonMap& persons) {
  return [&persons](const std::string& id) -> std::string_view { return persons.at(id)->name; };
}

}  // namespace

void output_most_friendly(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                          const Pseudonyms& names) {
  const PersonMap& persons = fip.my_friends;
  const CountOf count = [&persons](const std::string& id) {
    return persons.at(id)->total_friends_num;
  };
  // A friend's own number of friends is easily looked up: under pseudonyms only the ranks stay.
  output_top_list(out, settings, "Самые дружелюбные", persons, name_in(persons), count, names,
                  names.active() ? CountOf() : count);
}

void output_most_common(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                        const Pseudonyms& names) {
  const PersonMap& persons = fip.my_friends;
  const CountOf count = [&persons](const std::string& id) {
    return static_cast<int>(persons.at(id)->friends.size());
  };
  output_top_list(out, settings, "Больше всего общих друзей:", persons, name_in(persons), count,
                  names, count);
}

void output_most_unknown(std::ostream& out, const FineImageProducer& fip, const Settings& settings,
                         const Pseudonyms& names) {
  const FriendOfFriendMap& persons = fip.friends_of_friends;
  const CountOf count = [&persons](const std::string& id) { return persons.at(id).common; };
  output_top_list(
      out, settings, "Больше всего общих друзей (лично не знакомы):", persons,
      [&persons](const std::string& id) { return persons.at(id).name; }, count, names, count);
}

void output_top_n(std::ostream& out, const Settings& settings, const std::vector<std::string>& ids,
                  const NameOf& name_of, const CountOf& count, int n, const Pseudonyms& names) {
  for (size_t i = 0; i < ids.size() && i < static_cast<size_t>(std::max(n, 0)); ++i) {
    const std::string& id = ids[i];
    out << "<tr><td>" << person_link(settings, names, id, std::string(name_of(id)));
    if (count) out << "</td><td>" << std::to_string(count(id));
    out << "</td></tr>\n";
  }
  out << "</table>\n";
}

}  // namespace krugovid
