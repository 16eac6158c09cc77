// The pauses before asking the site for a page the cache lacks: the first attempt waits this
// long, the k-th k times as long. The page cache makes them; the run's forecast counts them.
#pragma once

namespace krugovid {

inline constexpr int kProfilePause = 3;     // seconds, before a profile page
inline constexpr int kFriendListPause = 1;  // seconds, before a friend list page

}  // namespace krugovid
