/*
 * Keeps friends in list order and finds them through an index from id to place, so a repeated id
 * only renames its first entry.
 */
#include "pages/friend_list.h"

namespace krugovid {

void FriendList::add(std::string_view id, std::string_view name) {
  const auto [place, added] = places_.place(id, [&] {
    const std::string_view kept = texts_.keep(id);
    // The name is set below, for new and known ids alike.
    entries_.push_back({kept, {}});
    return std::pair(static_cast<uint32_t>(entries_.size() - 1), kept);
  });
  entries_[place].name = texts_.keep(name);
}

std::optional<std::string_view> FriendList::find(std::string_view id) const {
  const auto place = places_.find(id);
  if (!place) return std::nullopt;
  return entries_[*place].name;
}

}  // namespace krugovid
