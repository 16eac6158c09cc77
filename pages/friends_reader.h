// Reads a friend list page: the JavaScript value assigned to friendsInfo in a script element.
#pragma once

#include <stdexcept>
#include <string_view>

#include "pages/friend_list.h"

namespace krugovid {

/// The value holds something other than the expected list shape.
class FriendListShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The entries in the list's order, each id once (a later entry with an id gives its name);
/// empty when the page has no list block. The list is read entry by entry, never whole, so
/// memory grows with the names, not with the text.
/// Throws DecodeError, LenientJsonError or FriendListShapeError.
FriendList parse_friends_page(std::string_view page);

/// True when the page holds the list block that parse_friends_page reads, even an empty one.
bool has_friend_list(std::string_view page);

}  // namespace krugovid
