// The report's header page as krugovid carries it: the page that companion/web builds, the
// same bytes the companion server serves, so that a run can head its report without one.
#pragma once

#include <string_view>

namespace krugovid {

/// The header page: it ends inside an open script element, defines Person, and draws the map
/// once the page has loaded.
std::string_view builtin_head_page();

}  // namespace krugovid
