// Reads a friend list page: the JavaScript value assigned to friendsInfo in a script element.
#pragma once

#include <stdexcept>
#include <string_view>

#include "pages/records.h"

namespace krugovid {

/// The value holds something other than the expected list shape.
class FriendListShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One record (id and name only) per entry; empty when the page has no list block.
/// Throws DecodeError, LenientJsonError or FriendListShapeError.
OwnedPersonMap parse_friends_page(std::string_view page);

}  // namespace krugovid
