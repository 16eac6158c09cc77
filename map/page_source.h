// Where the friend map and the report read a person's pages: the profile record and the
// friend list, by id. The page cache serves them in a run; tests serve them from memory.
#pragma once

#include <memory>
#include <string>

#include "pages/friend_list.h"
#include "pages/records.h"

namespace krugovid {

class PageSource {
 public:
  virtual ~PageSource() = default;

  /// The person's profile record, or nullptr when the profile page shows no person.
  /// Throws when the page cannot be had.
  virtual std::unique_ptr<PersonData> get_personal_of(const std::string& id) = 0;

  /// The person's friend list (empty when the page holds none). With `nocache` a list kept
  /// from before is dropped and the list is fetched anew. Throws when the page cannot be had.
  virtual FriendList get_friends_of(const std::string& id, bool nocache) = 0;

  /// The person's friend list, kept from before where there is one.
  FriendList get_friends_of(const std::string& id) { return get_friends_of(id, false); }
};

}  // namespace krugovid
