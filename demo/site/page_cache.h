// A warm page cache for krugovid from a generated network, so that a run (a benchmark, a demo
// without pauses) reads every page from disk: root/ID/profile.html and root/ID/friend.html,
// byte for byte what the demo site serves, for the demo account's owner and every friend.
// Other people's pages are left out, as a run never reads them.
//
//   SiteWorld world = make_world({400, 1, 2000, 150});
//   write_page_cache(world, "bench-cache/data", 80 * 1024);
//   // krugovid --headless ... in bench-cache/ then finds data/ID/... for everyone it reads
#pragma once

#include <cstddef>
#include <string>

#include "demo/site/world.h"

namespace krugovid::demo {

/// Writes both pages of the owner and every friend under `root` (created with its parents),
/// profiles grown to `profile_bytes` as the site's option does, as krugovid's page cache
/// stores a page: each file whole, a link at its name replaced, a link at `root` or at a
/// person's folder refused. Returns the number of people written. Throws FileError naming
/// what could not be written.
std::size_t write_page_cache(const SiteWorld& world, const std::string& root,
                             std::size_t profile_bytes = 0);

}  // namespace krugovid::demo
