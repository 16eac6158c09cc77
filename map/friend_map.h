// The friend map of one run: the user, the user's friends sorted into four circles, and
// the friends of friends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "map/circle.h"
#include "map/page_source.h"
#include "map/text_store.h"
#include "pages/records.h"

namespace krugovid {

// clang-format 14 cannot lay out an attribute on an enum.
// clang-format off
/// How a build ended when it did not fail. A stop is no failure, so it is no exception.
enum class [[nodiscard]] BuildOutcome { completed, stopped };
// clang-format on

using ProgressCallback = std::function<void(int num, int total)>;

/// A person whom friends' friend lists name and who is neither the user nor a friend. Far
/// more people are met this way than are friends, so the record holds only what is read of
/// it: the name and the number of friends in common.
struct FriendOfFriend {
  std::string_view name;  // as the first list that named the person gave it
  int common = 0;         // the user's friends whose lists name the person
  int last_link = -1;     // the builder's newest link from the person to such a friend
};

/// Friends of friends by id.
using FriendOfFriendMap = std::unordered_map<std::string, FriendOfFriend>;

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
  /// friends of friends; reports progress after each friend and stops there when asked.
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
  PersonMap my_friends;
  int font_size = 10;
  ProgressCallback callback;
  std::atomic<bool> exit{false};
  FriendOfFriendMap friends_of_friends;
  int upload;
  /// Ids of the friends whose profile page gave no record (hidden or removed pages).
  std::unordered_set<std::string> unread_profiles;

  /// The user's friends whose friend lists name a friend of a friend, by id, with the
  /// records that my_friends holds.
  PersonMap common_friends(const FriendOfFriend& person) const;

 private:
  // Sorts a friend into the first circle whose rule holds.
  Circle& circle_for(const PersonData& person);

  // Who names whom among the friends of friends: per link the visited friend and the
  // person's previous link, so that a link costs no allocation of its own.
  struct Link {
    int visited;
    int previous;
  };
  std::vector<Link> links_;
  // The my_friends entries in the order in which fill_circles visited them.
  std::vector<const std::pair<const std::string, PersonData*>*> visited_;
  TextStore names_;  // the names of the friends of friends
};

}  // namespace krugovid
