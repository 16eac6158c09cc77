#include "map/friend_map.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace krugovid {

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
  FriendNames friend_list = pages.get_friends_of(user_id, /*nocache=*/true);
  if (!profile) {
    throw std::runtime_error("the profile page of the user " + user_id +
                             " shows no name or no friend list link");
  }
  myself = store.adopt(std::move(profile));
  my_friends.reserve(friend_list.size());
  for (auto& [id, name] : friend_list) my_friends.emplace(id, store.make(id, std::move(name)));
  // One map under two names cannot be had with value maps: myself->friends is a copy of the
  // same pointers, kept in step whenever fill_circles replaces a record.
  myself->friends = my_friends;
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

  // A mutual friend is recorded with the record my_friends holds at that moment, which its
  // own visit may replace later. Each such entry's slot is remembered next to the my_friends
  // slot it copied, and brought up to date when the loop ends, however it ends, so that a
  // friend is one record everywhere without a second look-up per entry.
  struct Mutual {
    PersonData** entry;
    PersonData* const* source;
  };
  std::vector<Mutual> mutuals;
  struct Settle {
    std::vector<Mutual>& mutuals;
    ~Settle() {
      for (const Mutual& m : mutuals) *m.entry = *m.source;
    }
  } settle{mutuals};

  // Values change below, keys never: the iteration over my_friends stays valid.
  visited_.reserve(my_friends.size());
  for (auto& friend_entry : my_friends) {
    auto& [id, slot] = friend_entry;
    const int visit = static_cast<int>(visited_.size());
    visited_.push_back(&friend_entry);
    if (std::unique_ptr<PersonData> profile = pages.get_personal_of(id)) {
      slot = store.adopt(std::move(profile));
      myself->friends[id] = slot;
    } else {
      unread_profiles.insert(id);
    }
    PersonData* const f = slot;
    ++num;
    circle_for(*f).add(f);

    FriendNames friend_list = pages.get_friends_of(id);
    f->total_friends_num += static_cast<int>(friend_list.size());
    for (auto& [id2, name] : friend_list) {
      if (auto mutual = my_friends.find(id2); mutual != my_friends.end()) {
        auto [entry, inserted] = f->friends.emplace(id2, mutual->second);
        if (inserted) mutuals.push_back({&entry->second, &mutual->second});
        continue;
      }
      if (id2 == myself->idnum) continue;
      auto [known, inserted] = friends_of_friends.try_emplace(id2);
      FriendOfFriend& person = known->second;
      if (inserted) person.name = names_.keep(name);
      ++person.common;
      links_.push_back({visit, person.last_link});
      person.last_link = static_cast<int>(links_.size()) - 1;
    }

    // Growing the table to the size the lists read so far foretell spares the repeated
    // doublings, each of which walks every node; small tables double cheaply.
    if (num >= 16 && (num & (num - 1)) == 0) {
      const size_t foretold = friends_of_friends.size() / num * total;
      if (foretold > friends_of_friends.bucket_count()) friends_of_friends.reserve(foretold);
    }

    if (callback) callback(num, total);
    if (exit.load()) return BuildOutcome::stopped;
  }
  return BuildOutcome::completed;
}

PersonMap FineImageProducer::common_friends(const FriendOfFriend& person) const {
  PersonMap friends;
  for (int link = person.last_link; link >= 0; link = links_[link].previous) {
    const auto& [id, record] = *visited_[links_[link].visited];
    friends.emplace(id, record);
  }
  return friends;
}

void FineImageProducer::calc_positions() {
  lay_out_circles(dept_circle, fac_circle, univ_circle, others_circle, font_size);
}

}  // namespace krugovid
