// Where the friend map and the report read a person's pages: the profile record and the
// friend list, by id. The page cache serves them in a run; tests serve them from memory.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "pages/friend_list.h"
#include "pages/records.h"

namespace krugovid {

/// A person's page that is there but cannot be read, such as one holding a byte its code page
/// leaves undefined. The message names the page's file and the offset in it. A friend's page
/// costs that friend only; the user's own fail the run.
class UnreadablePage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PageSource {
 public:
  virtual ~PageSource() = default;

  /// The person's profile record, or nullptr when the profile page shows no person.
  /// Throws when the page cannot be had, UnreadablePage when it does not decode.
  virtual std::unique_ptr<PersonData> get_personal_of(const std::string& id) = 0;

  /// The person's friend list (empty when the page holds none). With `nocache` a list kept
  /// from before is dropped and the list is fetched anew. Throws when the page cannot be had,
  /// UnreadablePage when it does not decode.
  virtual FriendList get_friends_of(const std::string& id, bool nocache) = 0;

  /// The person's friend list, kept from before where there is one.
  FriendList get_friends_of(const std::string& id) { return get_friends_of(id, false); }
};

}  // namespace krugovid
