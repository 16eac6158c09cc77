#include "report/pseudonyms.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <utility>

#include "report/circles.h"

namespace krugovid {
namespace {

std::string_view id_of(const PersonEntry& entry) { return entry.first; }
std::string_view id_of(const FriendOfFriend& person) { return person.id; }

// The ids of the people in an order drawn from `random`. They are sorted first, so that the
// order in which the people come cannot shine through.
template <typename People>
std::vector<std::string> shuffled_ids(const People& people, std::mt19937_64& random) {
  std::vector<std::string> ids;
  ids.reserve(people.size());
  for (const auto& person : people) ids.emplace_back(id_of(person));
  std::sort(ids.begin(), ids.end());
  std::shuffle(ids.begin(), ids.end(), random);
  return ids;
}

}  // namespace

Pseudonyms::Pseudonyms(const FineImageProducer& fip) : active_(true) {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  std::mt19937_64 random(seed);
  size_t n = 0;
  for (std::string& id : shuffled_ids(fip.friends_of_friends, random)) {
    ++n;
    aliases_[std::move(id)] = {"", "Друг друга " + std::to_string(n), n, nullptr};
  }
  n = 0;
  for (std::string& id : shuffled_ids(fip.my_friends, random)) {
    ++n;
    const PersonData* person = fip.my_friends.at(id);
    aliases_[std::move(id)] = {std::to_string(n), "Друг " + std::to_string(n), n, person};
  }
  aliases_[fip.myself->idnum] = {"0", "Я", 0, nullptr};

  // Within each circle the places go round in a random order too. A record's id may differ
  // from its key in the map (a page that names another id), so keys are found by record.
  std::unordered_map<const PersonData*, const std::string*> key_of;
  for (const auto& [id, person] : fip.my_friends) key_of.emplace(person, &id);
  for (const CircleFacts& circle : kCircles) {
    const Circle& ring = fip.*circle.ring;
    std::vector<const PersonData*> seats(ring.members.begin(), ring.members.end());
    std::shuffle(seats.begin(), seats.end(), random);
    for (size_t i = 0; i < seats.size(); ++i) {
      const auto key = key_of.find(ring.members[i]);
      if (key != key_of.end()) aliases_.at(*key->second).seat = seats[i];
    }
  }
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

const PersonData& Pseudonyms::seat(const std::string& id, const PersonData& person) const {
  if (!active_) return person;
  const PersonData* seat = alias(id).seat;
  // Every friend stands on a circle; one that did not would keep the place it has.
  return seat != nullptr ? *seat : person;
}

void Pseudonyms::arrange(std::vector<std::string>& ids) const {
  if (!active_) return;
  std::vector<std::pair<size_t, std::string>> numbered;
  numbered.reserve(ids.size());
  for (std::string& id : ids) numbered.emplace_back(alias(id).number, std::move(id));
  std::sort(numbered.begin(), numbered.end());
  ids.clear();
  for (auto& [unused, id] : numbered) ids.push_back(std::move(id));
}

}  // namespace krugovid
