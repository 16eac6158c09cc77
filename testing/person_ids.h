// The ids of the friend map's lists, in their order, for tests to compare.
#pragma once

#include <string>
#include <vector>

#include "map/friend_map.h"
#include "pages/records.h"

namespace krugovid::testing {

using Ids = std::vector<std::string>;

inline Ids ids_of(const PersonMap& map) {
  Ids ids;
  for (const auto& [id, unused] : map) ids.push_back(id);
  return ids;
}

inline Ids ids_of(const PersonRefs& refs) {
  Ids ids;
  for (const PersonEntry* entry : refs) ids.push_back(entry->first);
  return ids;
}

inline Ids ids_of(const FriendsOfFriends& people) {
  Ids ids;
  for (const FriendOfFriend& person : people) ids.emplace_back(person.id);
  return ids;
}

}  // namespace krugovid::testing
