#include "map/friend_map.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace krugovid {

std::optional<FriendOfFriend> FriendsOfFriends::find(std::string_view id) const {
  const auto place = place_of(id);
  if (!place) return std::nullopt;
  return person(*place);
}

FriendOfFriend FriendsOfFriends::at(std::string_view id) const {
  const auto person = find(id);
  if (!person) throw std::out_of_range("no friend of a friend with the id " + std::string(id));
  return *person;
}

uint32_t FriendsOfFriends::meet(std::string_view id, std::string_view name) {
  const uint32_t place =
      places_
          .place(id,
                 [&] {
                   const std::string_view kept = texts_.keep(id);
                   named_.push_back({kept, texts_.keep(name)});
                   common_.push_back(0);
                   return std::pair(static_cast<uint32_t>(named_.size() - 1), kept);
                 })
          .first;
  ++common_[place];
  return place;
}

FineImageProducer::FineImageProducer(PageSource& source, const std::string& user_id,
                                     int upload_choice, int map_size, int centre_y,
                                     ProgressCallback progress)
    : pages(source),
      size(map_size),
      dept_circle(map_size / 2, centre_y, 70),
      fac_circle(map_size / 2, centre_y, 200),
      univ_circle(map_size / 2, centre_y, 350),
      others_circle(map_size / 2, centre_y, 500),
      center_y(centre_y),
      callback(std::move(progress)),
      upload(upload_choice) {
  std::unique_ptr<PersonData> profile = pages.get_personal_of(user_id);
  // The friend list is fetched even when the profile gave nothing, before giving up.
  const FriendList friend_list = pages.get_friends_of(user_id, /*nocache=*/true);
  if (!profile) {
    throw std::runtime_error("the profile page of the user " + user_id +
                             " shows no name or no friend list link");
  }
  myself = store.adopt(std::move(profile));
  // The friend list's order is the order of the friend map, and through it of everything the
  // report lists in an order of its own choosing: the visits of fill_circles, the data script,
  // the mutual friends and the members of communities and interests.
  my_friends.reserve(friend_list.size());
  for (const auto& [id, name] : friend_list)
    my_friends.append(std::string(id), store.make(std::string(id), std::string(name)));
  // One map under two names: the user's friends are the friend map's entries, and so follow
  // every record that fill_circles puts in.
  myself->friends.reserve(my_friends.size());
  for (const PersonEntry& entry : my_friends) myself->friends.push_back(&entry);
}

Circle& FineImageProducer::circle_for(const PersonData& person) {
  if (person.dept == myself->dept) return dept_circle;
  if (person.univer == myself->univer && person.faculty == myself->faculty) return fac_circle;
  if (person.univer == myself->univer) return univ_circle;
  return others_circle;
}

BuildOutcome FineImageProducer::fill_circles() {
  const int total = static_cast<int>(my_friends.size());
  int num = 0;
  // The friends' places by id, for the look-up of every entry of every friend list.
  IdIndex friend_places;
  friend_places.reserve(my_friends.size());
  const auto entries = my_friends.begin();
  for (uint32_t i = 0; i < my_friends.size(); ++i)
    friend_places.place(entries[i].first,
                        [&] { return std::pair(i, std::string_view(entries[i].first)); });

  // The friends in the order of the user's friend list: equal names stand in that order on a
  // circle, and a friend of a friend keeps the name that the first list naming it gave.
  for (auto& entry : my_friends) {
    auto& [id, slot] = entry;
    std::unique_ptr<PersonData> profile;
    FriendList friend_list;
    try {
      profile = pages.get_personal_of(id);
      friend_list = pages.get_friends_of(id);
    } catch (const UnreadablePage& failure) {
      // One page that cannot be read costs its friend, not the run (nor every later run from
      // the cache): the friend is unread whole, as one whose page is hidden.
      profile.reset();
      friend_list = FriendList();
      unreadable_pages.emplace_back(failure.what());
      unreadable_friends.insert(id);
    }
    if (profile) {
      slot = store.adopt(std::move(profile));
    } else {
      unread_profiles.insert(id);
    }
    PersonData* const f = slot;
    ++num;
    circle_for(*f).add(f);

    f->total_friends_num += static_cast<int>(friend_list.size());
    const auto list = friend_list.begin();
    for (size_t i = 0; i < friend_list.size(); ++i) {
      // The friends of friends are too many for the cache: the look-up of an entry a few
      // ahead is started now, to be ready when its turn comes.
      constexpr size_t kAhead = 8;
      if (i + kAhead < friend_list.size()) friends_of_friends.prefetch(list[i + kAhead].id);
      const auto& [id2, name] = list[i];
      // A mutual friend is an entry of my_friends: its id, and whichever record the entry
      // holds, the profile's once the friend's own visit has put it in.
      if (const auto mutual = friend_places.find(id2)) {
        f->friends.push_back(&entries[*mutual]);
        continue;
      }
      if (id2 == myself->idnum) continue;
      friends_of_friends.meet(id2, name);
    }
    // Mutual friends in the order of the user's friend list, which is the order of the
    // entries in memory.
    std::sort(f->friends.begin(), f->friends.end(), std::less<>());

    if (callback) callback(num, total);
    if (exit.load()) return BuildOutcome::stopped;
  }
  return BuildOutcome::completed;
}

void FineImageProducer::calc_positions() {
  lay_out_circles(dept_circle, fac_circle, univ_circle, others_circle, font_size);
}

}  // namespace krugovid
