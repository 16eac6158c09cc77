// The friend list read the plain way, through the whole value tree: the reference that the
// friend list reader must agree with, entry for entry and failure for failure.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace krugovid::testing {

/// Names by id, or throws what the friend list reader throws, with the same message.
std::map<std::string, std::string> reference_friends(std::string_view page);

}  // namespace krugovid::testing
