/*
 * Renders both pages of the account's owner and of each friend and stores them under the names
 * krugovid's cache uses, one person after another.
 */
#include "demo/site/page_cache.h"

#include <filesystem>

#include "access/atomic_file.h"
#include "access/cache_folder.h"
#include "demo/site/site_pages.h"

namespace krugovid::demo {

std::size_t write_page_cache(const SiteWorld& world, const std::string& root,
                             std::size_t profile_bytes) {
  // The owner is read from index 0 below, so an empty network must stop here.
  if (world.people.empty()) return 0;
  const SitePerson& owner = world.people[0];
  std::size_t written = 0;
  // As krugovid's own cache stores a page: whole, and never through a link.
  auto write = [&](const SitePerson& p) {
    const std::filesystem::path folder = person_folder(root, p.id);
    write_file_atomically(folder / page_file_name(kProfilePage.cache_name),
                          profile_page(world, p, profile_bytes));
    write_file_atomically(folder / page_file_name(kFriendListPage.cache_name),
                          friends_page(world, p));
    // Counts a person once both files are stored; if a write throws, the files written before it
    // remain.
    ++written;
  };
  write(owner);
  for (int f : owner.friends) write(world.people[f]);
  return written;
}

}  // namespace krugovid::demo
