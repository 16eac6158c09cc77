// Reads a friend list page: the JavaScript value assigned to friendsInfo in a script element.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace krugovid {

/// The value holds something other than the expected list shape.
class FriendListShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A friend list as read: each friend's name (first name, a space, last name) by id. Kept
/// apart from person records, which cost far more than a name: records are made only for
/// the people that a friend map keeps.
using FriendNames = std::unordered_map<std::string, std::string>;

/// The name of each entry by its id; empty when the page has no list block. The list is
/// read entry by entry, never whole, so memory grows with the names, not with the text.
/// Throws DecodeError, LenientJsonError or FriendListShapeError.
FriendNames parse_friends_page(std::string_view page);

}  // namespace krugovid
