// The friend list read the plain way, through the whole value tree: the reference that the
// friend list reader must agree with, entry for entry and failure for failure.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krugovid::testing {

/// (id, name) in the list's order, each id once in its first place with its last name, or
/// throws what the friend list reader throws, with the same message.
std::vector<std::pair<std::string, std::string>> reference_friends(std::string_view page);

}  // namespace krugovid::testing
