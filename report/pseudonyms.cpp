#include "report/pseudonyms.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace krugovid {
namespace {

std::string_view name_of(const PersonData* person) { return person->name; }
std::string_view name_of(const FriendOfFriend& person) { return person.name; }

// The ids of a person map in name order, equal names by id, so that the numbers do not
// depend on the map's order.
template <typename Map>
std::vector<std::string> by_name(const Map& persons) {
  std::vector<std::string> ids;
  ids.reserve(persons.size());
  for (const auto& [id, unused] : persons) ids.push_back(id);
  std::sort(ids.begin(), ids.end(), [&persons](const std::string& a, const std::string& b) {
    return std::pair(name_of(persons.at(a)), std::string_view(a)) <
           std::pair(name_of(persons.at(b)), std::string_view(b));
  });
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
