// The friend map of one run: the user, the user's friends sorted into four circles, and
// the friends of friends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "map/circle.h"
#include "map/page_source.h"
#include "pages/id_index.h"
#include "pages/records.h"
#include "pages/text_store.h"

namespace krugovid {

// clang-format 14 cannot lay out an attribute on an enum.
// clang-format off
/// How a build ended when it did not fail. A stop is no failure, so it is no exception.
enum class [[nodiscard]] BuildOutcome { completed, stopped };
// clang-format on

using ProgressCallback = std::function<void(int num, int total)>;

/// A person whom friends' friend lists name and who is neither the user nor a friend. Far
/// more people are met this way than are friends, so the record holds only what is read of
/// it: the id, the name and the number of friends in common.
struct FriendOfFriend {
  std::string_view id;
  std::string_view name;  // as the first list that named the person gave it
  int common = 0;         // the user's friends whose lists name the person
};

/// The friends of friends in the order in which the friends' lists first named them (the
/// friends visited in the order of the user's list), found by id.
class FriendsOfFriends {
 public:
  /// Gives the people as records made on the spot: ids, names and counts are kept apart.
  class const_iterator {
   public:
    using value_type = FriendOfFriend;
    using difference_type = std::ptrdiff_t;
    const_iterator(const FriendsOfFriends* people, uint32_t place)
        : people_(people), place_(place) {}
    FriendOfFriend operator*() const { return people_->person(place_); }
    const_iterator& operator++() {
      ++place_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return place_ == other.place_; }

   private:
    const FriendsOfFriends* people_;
    uint32_t place_;
  };

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, static_cast<uint32_t>(named_.size())}; }
  size_t size() const { return named_.size(); }
  bool empty() const { return named_.empty(); }

  /// The person of the id, or nothing.
  std::optional<FriendOfFriend> find(std::string_view id) const;
  /// The place of the person of the id, or nothing.
  std::optional<uint32_t> place_of(std::string_view id) const { return places_.find(id); }
  /// The person of the id; throws std::out_of_range when nobody has it.
  FriendOfFriend at(std::string_view id) const;
  /// The person at a place that meet gave.
  FriendOfFriend person(uint32_t place) const {
    return {named_[place].id, named_[place].name, common_[place]};
  }

  /// Counts one more friend in common with the person of the id, who is put in last under this
  /// name when met for the first time; returns the person's place.
  uint32_t meet(std::string_view id, std::string_view name);

  /// Starts fetching what meet(id) will look at, so that a loop over a list can look ahead.
  void prefetch(std::string_view id) const { places_.prefetch(id); }

 private:
  struct Named {
    std::string_view id;
    std::string_view name;
  };
  TextStore texts_;  // the ids and the names
  std::vector<Named> named_;
  // Apart from the names: the counts are what every entry of every list touches.
  std::vector<int> common_;
  IdIndex places_;
};

class FineImageProducer {
 public:
  /// Reads the user's profile (kept from before where there is one) and the user's friend
  /// list anew. Throws what the page reads throw, and std::runtime_error when the profile has
  /// no record.
  FineImageProducer(PageSource& pages, const std::string& user_id, int upload = 1, int size = 1200,
                    int center_y = 650, ProgressCallback callback = nullptr);
  FineImageProducer(const FineImageProducer&) = delete;
  FineImageProducer& operator=(const FineImageProducer&) = delete;

  /// Reads every friend's pages, sorts friends into circles, counts mutual friends and
  /// friends of friends; reports progress after each friend and stops there when asked. A
  /// friend with a page that cannot be read (UnreadablePage) is left unread and told in
  /// unreadable_pages; other failures of a page read end it.
  BuildOutcome fill_circles();

  /// Sizes the four circles from the inside out and places their members.
  void calc_positions();

  PageSource& pages;  // also read by the report for fresh profile records
  RecordStore store;  // owns every person record of the run
  int size;
  Circle dept_circle;
  Circle fac_circle;
  Circle univ_circle;
  Circle others_circle;
  int center_y;
  PersonData* myself = nullptr;
  /// In the order of the user's friend list, which fill_circles visits them in; the map does
  /// not grow after construction, since the friends' mutual friends point at its entries.
  PersonMap my_friends;
  int font_size = 10;
  ProgressCallback callback;
  std::atomic<bool> exit{false};
  FriendsOfFriends friends_of_friends;
  int upload;
  /// Ids of the friends whose profile page gave no record (hidden or removed pages, or a page
  /// of theirs that could not be read).
  std::unordered_set<std::string> unread_profiles;
  /// Why each friend's page that could not be read was not (UnreadablePage's message: the
  /// page's file and the offset), in the order of the visits.
  std::vector<std::string> unreadable_pages;
  /// Ids of the friends left unread for such a page: no later step reads their pages again.
  std::unordered_set<std::string> unreadable_friends;

 private:
  // Sorts a friend into the first circle whose rule holds.
  Circle& circle_for(const PersonData& person);
};

}  // namespace krugovid
