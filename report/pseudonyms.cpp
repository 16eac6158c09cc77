#include "report/pseudonyms.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace krugovid {
namespace {

// (name, id) of a friend map's entry or of a friend of a friend.
std::pair<std::string_view, std::string_view> named(const PersonEntry& entry) {
  return {entry.second->name, entry.first};
}
std::pair<std::string_view, std::string_view> named(const FriendOfFriend& person) {
  return {person.name, person.id};
}

// The ids of the people in name order, equal names by id, so that the numbers do not depend
// on the order in which the people come.
template <typename People>
std::vector<std::string> by_name(const People& people) {
  std::vector<std::pair<std::string_view, std::string_view>> names;
  names.reserve(people.size());
  for (const auto& person : people) names.push_back(named(person));
  std::sort(names.begin(), names.end());
  std::vector<std::string> ids;
  ids.reserve(names.size());
  for (const auto& [unused, id] : names) ids.emplace_back(id);
  return ids;
}

}  // namespace

Pseudonyms::Pseudonyms(const FineImageProducer& fip) : active_(true) {
  int n = 0;
  for (const std::string& id : by_name(fip.friends_of_friends))
    aliases_[id] = {"", "Друг друга " + std::to_string(++n)};
  n = 0;
  for (const std::string& id : by_name(fip.my_friends)) {
    ++n;
    aliases_[id] = {std::to_string(n), "Друг " + std::to_string(n)};
  }
  aliases_[fip.myself->idnum] = {"0", "Я"};
}

const Pseudonyms::Alias& Pseudonyms::alias(const std::string& id) const {
  const auto found = aliases_.find(id);
  // A slip here must fail the upload, never let a real name through.
  if (found == aliases_.end()) throw std::logic_error("no pseudonym for a person of the map");
  return found->second;
}

std::string Pseudonyms::name(const std::string& id, const std::string& name) const {
  return active_ ? alias(id).name : name;
}

std::string Pseudonyms::id(const std::string& id) const {
  if (!active_) return id;
  const Alias& found = alias(id);
  if (found.id.empty()) throw std::logic_error("no number for a friend of a friend");
  return found.id;
}

}  // namespace krugovid
